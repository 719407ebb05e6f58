#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) into build-fuzz/ and
# runs each for FUZZ_SECONDS (default 60), one after the other.
#
#   bash fuzz/run.sh                 every target
#   bash fuzz/run.sh framer escape   only these
#   bash fuzz/run.sh --replay        only run the corpora once (regression check)
#
# New inputs go to fuzz/work/<target>/ (not committed); the seeds and the
# regression inputs in fuzz/corpus/<target>/ are read, never written. A finding
# is saved under fuzz/artifacts/<target>/ and makes the script fail; keep it as
# a regression case in fuzz/corpus/<target>/ once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
ALL_TARGETS=(framer tag_value build_msg task_file escape log_words scenario_text order_record control_request dict_check market_data)

replay=0
targets=()
for arg in "$@"; do
  case $arg in
    --replay) replay=1 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) targets+=("$arg") ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${ALL_TARGETS[@]}")

CXX=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14 || true)}
if [ -z "$CXX" ]; then
  echo "fuzz: clang++ not found (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi
# The project's own targets, built with the fuzzing option (clang, ASan +
# UBSan and coverage hooks); no tests or benchmark programs.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CXX" -DQUORVANE_FUZZ=ON -DBUILD_TESTING=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target "${ALL_TARGETS[@]/#/fuzz_}"

# Stop on the first report; no leak check on exit (the targets allocate
# nothing that outlives an input; LeakSanitizer is slow under libFuzzer).
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
summary=()
for t in "${targets[@]}"; do
  bin=$BUILD/fuzz/fuzz_$t
  seeds=$ROOT/fuzz/corpus/$t
  [ -x "$bin" ] || { echo "fuzz: no target $t" >&2; exit 1; }
  if [ $replay = 1 ]; then
    echo "== $t: replaying $(ls "$seeds" | wc -l) corpus inputs"
    if ! "$bin" -runs=0 "$seeds"/* >/dev/null 2>"$BUILD/$t.replay.log"; then
      tail -40 "$BUILD/$t.replay.log"
      echo "fuzz: $t FAILED on a corpus input" >&2
      status=1
    fi
    continue
  fi
  work=$ROOT/fuzz/work/$t
  artifacts=$ROOT/fuzz/artifacts/$t
  mkdir -p "$work" "$artifacts"
  log=$BUILD/$t.log
  echo "== $t: fuzzing for ${SECONDS_EACH}s"
  set +e
  "$bin" -max_total_time="$SECONDS_EACH" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$seeds" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ $rc -ne 0 ]; then
    grep -E 'ERROR|check failed|runtime error|SUMMARY|Test unit written' "$log" | head -20 || true
    echo "fuzz: $t FOUND A FAULT (log: $log, input: $artifacts/)" >&2
    summary+=("$t: FAULT after ${runs:-?} runs")
    status=1
  else
    summary+=("$t: ${SECONDS_EACH}s, ${runs:-?} runs, coverage ${cov:-?} edges, no finding")
  fi
done

if [ $replay = 0 ]; then
  echo "== fuzz summary"
  printf '  %s\n' "${summary[@]}"
fi
exit $status
