#!/usr/bin/env bash
# The whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/) and under ThreadSanitizer (build-tsan/), built with g++.
#
#   bash tests/sanitize.sh            both
#   bash tests/sanitize.sh asan       only one of them (asan | tsan)
#   SANITIZE_STRESS=0                 skip the short stress run against each
#
# The end-to-end tests start the sanitized server binary, so its sessions, the
# status thread and the audit log run under the sanitizer too. After the
# tests, a short stress run (tests/stress/run.sh, 60 clients well-behaved and
# hostile for 10 s) drives the sanitized server with many sessions at once;
# under ASan, its control port then gets 10 s of garbage as well.
# Every report, from a test process or a server, goes to
# <build>/sanitizer-logs/; the run fails when a test fails or when any report
# was written, even if the tests passed (a server killed at the end of a test
# cannot fail it).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${SANITIZE_JOBS:-2}

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

run_kind() {
  local kind=$1 dir sanitizer
  case $kind in
    asan) dir=$ROOT/build-asan sanitizer=address ;;
    tsan) dir=$ROOT/build-tsan sanitizer=thread ;;
    *) echo "sanitize: unknown kind $kind (asan | tsan)" >&2; return 2 ;;
  esac
  echo "== $kind: configure and build in $dir"
  # The build's own option instruments the server, the core and the tests.
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_BENCH=OFF -DCMAKE_CXX_COMPILER=g++ -DQUORVANE_SANITIZE=$sanitizer >/dev/null
  cmake --build "$dir"

  local logs=$dir/sanitizer-logs
  rm -rf "$logs"
  mkdir -p "$logs"
  # halt_on_error stays off for TSan so that one run collects every race;
  # ASan stops at its first report (it always does for memory errors).
  local common="log_path=$logs/report:print_stacktrace=1"
  echo "== $kind: ctest"
  local rc=0
  export ASAN_OPTIONS="$common:detect_leaks=1:abort_on_error=0:strict_string_checks=1"
  export UBSAN_OPTIONS="$common:halt_on_error=1"
  export TSAN_OPTIONS="$common:halt_on_error=0:second_deadlock_stack=1"
  ctest --test-dir "$dir" --output-on-failure -j"$JOBS" || rc=$?
  if [ "${SANITIZE_STRESS:-1}" != 0 ]; then
    echo "== $kind: stress run against the sanitized server"
    # Sanitizers keep freed memory (quarantine, shadow): no memory bound here.
    STRESS_SERVER="$dir/quorvane" bash "$ROOT/tests/stress/run.sh" --load-only \
      --clients 60 --seconds 10 --rounds 1 --memory-slack-mb 100000 || rc=$?
    # The control port's request reading under garbage. Not under TSan: the
    # HTTP library is a shared library built without it, so the reads of its
    # thread-safe static locals look like races to TSan.
    if [ "$kind" = asan ]; then
      STRESS_SERVER="$dir/quorvane" bash "$ROOT/tests/stress/run.sh" --control-only \
        --control-seconds 10 --memory-slack-mb 100000 || rc=$?
    fi
  fi
  unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS

  local reports
  reports=$(find "$logs" -type f -size +0 | sort)
  if [ -n "$reports" ]; then
    echo "== $kind: sanitizer reports:"
    for f in $reports; do
      echo "---- $f"
      head -60 "$f"
    done
    rc=1
  fi
  if [ $rc -ne 0 ]; then
    echo "sanitize: $kind FAILED" >&2
  else
    echo "== $kind: all tests passed, no sanitizer report"
  fi
  return $rc
}

status=0
for k in "${kinds[@]}"; do
  run_kind "$k" || status=1
done
exit $status
