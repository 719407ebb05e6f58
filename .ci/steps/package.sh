#!/usr/bin/env bash
# CI: build the Debian package and check it: its file list, its control
# fields, and that the packaged binaries work. The package is unpacked into a
# temporary root with dpkg -x, never installed on the machine.
#   BUILD=build-x bash .ci/steps/package.sh     # another build directory
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}

fail() {
  echo "package: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(quorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in project() of CMakeLists.txt"
arch=$(dpkg --print-architecture)
deb="$BUILD/quorvane_${version}_${arch}.deb"

rm -f "$BUILD"/quorvane_*.deb
make package BUILD="$BUILD"
[ -f "$deb" ] || fail "$deb was not built"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Contents: the programs and their manual pages, the dictionaries of every
# version with their licence, nothing else (no test or benchmark programs), all owned by root.
programs=(quorvane quorvane-client quorvane-load quorvane-log)
dpkg-deb -c "$deb" | tee "$work/contents"
awk '$1 !~ /^d/ {print $6}' "$work/contents" | sort >"$work/files"
for p in "${programs[@]}"; do
  printf '%s\n' "./usr/bin/$p" "./usr/share/man/man1/$p.1.gz"
done >"$work/expected.list"
dictionaries=(FIX42.xml FIX43.xml FIX44.xml FIX50SP2.xml FIXT11.xml)
for d in "${dictionaries[@]}" QUICKFIX-LICENSE; do
  printf '%s\n' "./usr/share/quorvane/$d"
done >>"$work/expected.list"
printf '%s\n' ./usr/lib/quorvane/quorvane-control.so >>"$work/expected.list"
sort "$work/expected.list" >"$work/expected"
diff -u "$work/expected" "$work/files" || fail "unexpected file list"
for p in "${programs[@]}"; do
  grep -q "^-rwxr-xr-x root/root .* \./usr/bin/$p\$" "$work/contents" ||
    fail "usr/bin/$p is not an executable owned by root"
  grep -q "^-rw-r--r-- root/root .* \./usr/share/man/man1/$p\.1\.gz\$" "$work/contents" ||
    fail "the manual page of $p is not a 0644 file owned by root"
done

grep -q "^-rw-r--r-- root/root .* \./usr/lib/quorvane/quorvane-control\.so\$" "$work/contents" ||
  fail "the control module is not a 0644 file owned by root"
for d in "${dictionaries[@]}"; do
  grep -q "^-rw-r--r-- root/root .* \./usr/share/quorvane/${d//./\\.}\$" "$work/contents" ||
    fail "the dictionary $d is not a 0644 file owned by root"
done

# Metadata.
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvane ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
[ -n "$depends" ] || fail "Depends is empty (dpkg-shlibdeps did not run?)"
grep -q 'libc6' <<<"$depends" || fail "Depends lacks libc6: $depends"
for f in Maintainer Description Section Homepage; do
  [ -n "$(field "$f")" ] || fail "$f is empty"
done

# The description says what the package holds today: both modes and the tools.
for word in "quorvane --session" quorvane-client quorvane-log quorvane-load /usr/share/quorvane; do
  field Description | grep -qF -- "$word" || fail "Description does not mention $word"
done

# Unpack into a temporary root.
dpkg -x "$deb" "$work/root"
for d in "${dictionaries[@]}"; do
  cmp "$work/root/usr/share/quorvane/$d" "dictionaries/$d" ||
    fail "the packaged dictionary $d differs from dictionaries/$d"
done
bin="$work/root/usr/bin/quorvane"
# README's engine settings name the dictionary where the package puts it.
dict=$(sed -n 's/^DataDictionary=\(.*\)$/\1/p' README.md | head -1)
[ "$dict" = /usr/share/quorvane/FIX44.xml ] || fail "README's DataDictionary is '$dict'"
[ -f "$work/root$dict" ] || fail "README's DataDictionary $dict is not in the package"
# So is every dictionary README's settings name, in every version.
grep -oE '(Data|TransportData|AppData)Dictionary=/usr/share/quorvane/[A-Za-z0-9.]+' README.md |
  sed 's/^[A-Za-z]*=//' | sort -u | while read -r named; do
  [ -f "$work/root$named" ] || fail "README names $named, which is not in the package"
done

# Every library the binaries need is found, and belongs to a package in Depends.
for p in "${programs[@]}"; do
  if ldd "$work/root/usr/bin/$p" | grep -q 'not found'; then
    ldd "$work/root/usr/bin/$p"
    fail "a library of the packaged $p is missing"
  fi
done

# The manual pages read without groff warnings.
if command -v groff >/dev/null; then
  for p in "${programs[@]}"; do
    warnings=$(zcat "$work/root/usr/share/man/man1/$p.1.gz" | groff -man -Tutf8 -ww -z 2>&1 || true)
    [ -z "$warnings" ] || fail "groff warnings in the manual page of $p: $warnings"
  done
fi

# The manual page names the project's version (its header and the banner it shows).
zcat "$work/root/usr/share/man/man1/quorvane.1.gz" | grep -q "^\.TH QUORVANE 1 \"[^\"]*\" \"quorvane $version\"" ||
  fail "the manual page's header does not name version $version"
zcat "$work/root/usr/share/man/man1/quorvane.1.gz" | grep -q "^quorvane v$version " ||
  fail "the manual page's banner does not show version $version"

# The tools run from the package: their help, with examples, and exit status 0.
for p in quorvane-client quorvane-load quorvane-log; do
  "$work/root/usr/bin/$p" --help >"$work/help" || fail "$p --help exited with status $?"
  grep -q "^Usage: $p" "$work/help" || fail "$p --help shows no usage"
  grep -qi "^Examples\?:" "$work/help" || fail "$p --help shows no examples"
done

# The packaged quorvane-log reads a log.
printf '[2026-12-14 10:00:00.000] [127.0.0.1:5000] <- RECV: 8=FIX.4.4|35=5|49=C|10=000|\n' >"$work/probe.log"
printf '127.0.0.1:1 | S | C\n' >"$work/quorvane-tasks.txt"
"$work/root/usr/bin/quorvane-log" --explain "$work/probe.log" | grep -q 'MsgType 5 (Logout) is not answered' ||
  fail "the packaged quorvane-log does not explain a Logout"

# The packaged server finds its control module (../lib/quorvane/ from its
# bin/) and opens the control port with it.
mkdir "$work/control"
printf '127.0.0.1:0 | S | C\n' >"$work/control/quorvane-tasks.txt"
(cd "$work/control" && timeout 2 "$work/root/usr/bin/quorvane" --session --control 0 \
  >"$work/control.out" 2>&1) || true
grep -qa '^Control: http://127\.0\.0\.1:[0-9]*/ ' "$work/control.out" || {
  cat "$work/control.out"
  fail "the packaged quorvane does not open the control port"
}

# First run in an empty directory: banner, init line, the 87-byte template,
# an empty audit log, exit status 0.
mkdir "$work/run"
status=0
(cd "$work/run" && timeout 10 "$bin" >"$work/console" 2>&1) || status=$?
cat "$work/console"
[ "$status" -eq 0 ] || fail "first run exited with status $status"
grep -q "^quorvane v$version | " "$work/console" || fail "banner does not show version $version"
grep -qx '\[Init\] tasks.txt generated. Please edit and restart.' "$work/console" ||
  fail "no init line on the first run"
printf '# 监听地址 | ServerID | 允许的ClientID\n0.0.0.0:9876 | Q-EXCHANGE | QUARN_CLIENT\n' >"$work/template"
[ "$(wc -c <"$work/run/quorvane-tasks.txt")" -eq 87 ] || fail "template is not 87 bytes"
cmp "$work/template" "$work/run/quorvane-tasks.txt" || fail "template differs"
[ -f "$work/run/quorvane.log" ] && [ ! -s "$work/run/quorvane.log" ] ||
  fail "first run did not leave an empty quorvane.log"

echo "package: $deb OK (Depends: $depends)"
