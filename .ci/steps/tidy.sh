#!/usr/bin/env bash
# CI: clang-tidy with the checks of .clang-tidy over our sources (main.cpp,
# base/, tasks/, server/, control/, fix/, clientfix/, tools/), using the
# compile commands that configuring exports; only the generated headers are
# made, nothing is compiled. Any warning fails the step.
#   BUILD=build-x bash .ci/steps/tidy.sh     # another build directory
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}

if ! command -v clang-tidy >/dev/null; then
  echo "tidy: clang-tidy is not installed (apt-get install clang-tidy)" >&2
  exit 1
fi
[ -f "$BUILD/compile_commands.json" ] || make "$BUILD/build.ninja" BUILD="$BUILD"
# The generated headers sources include (the control page and its OpenAPI
# document as byte arrays; the client side's names of FIX fields and values):
# made from their files, nothing compiled.
cmake --build "$BUILD" --target quorvane_control_embedded clientfix_names_table >/dev/null

files=(main.cpp base/*.cpp tasks/*.cpp server/*.cpp control/*.cpp fix/*.cpp clientfix/*.cpp tools/*/*.cpp)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two at a time (the machine has two cores), each file's report kept apart
# so that reports of different files do not interleave.
printf '%s\n' "${files[@]}" |
  xargs -P 2 -I{} sh -c 'clang-tidy --quiet -p "$1" "$2" >"$3/$(echo "$2" | tr / _).txt" 2>&1; echo $? >"$3/$(echo "$2" | tr / _).rc"' \
    sh "$BUILD" {} "$work"

failed=0
for f in "${files[@]}"; do
  base="$work/$(echo "$f" | tr / _)"
  # clang-tidy counts the diagnostics it suppressed in system headers; not ours.
  report=$(grep -v -E '^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$' "$base.txt" || true)
  rc=$(cat "$base.rc")
  if [ "$rc" != 0 ] || grep -q -E '(warning|error):' <<<"$report"; then
    failed=$((failed + 1))
    printf '%s\n' "$report"
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "tidy: $failed of ${#files[@]} files have findings" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files clean"
