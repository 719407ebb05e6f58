#!/usr/bin/env bash
# Benchmarks quorvane-log on two large audit logs written by the real server
# under the load tool, side by side with grep on the same file, page cache
# warm. The mixed log: 6 peers pipelining Heartbeats in batches of 8 beside
# 200 sending orders (every message has findings: the load tool's fixed
# SendingTime). The short log: 16 peers pipelining batches of 16 Heartbeats
# beside 100 sending orders, most records a short Heartbeat. On each:
#   grep -c -F '|35=D|' LOG         the fastest text tool's pass over the file
#   quorvane-log --stats LOG        every record parsed, paired and counted
#   quorvane-log LOG >/dev/null     every record decoded into a line
#   quorvane-log --check LOG >/dev/null   every inbound message checked (framing,
#                                   FIX 4.4 dictionary, session), findings printed
# and the peak resident memory of each.
#
#   bash bench/log_bench.sh            logs of SIZE_MB (default 600) and SHORT_MB (default 300) MB,
#                                      ROUNDS (default 5) rounds, the commands and logs interleaved
#   bash bench/log_bench.sh --smoke    a few MB each; checks the counts against grep, not the speed
#
# Environment: BUILD (build directory, default build), SIZE_MB, SHORT_MB,
# ROUNDS, LOG and SHORT_LOG (use these existing logs instead of writing them).
# Exit status: 1 when the log could not be written or the counts disagree;
# never because of speed.
set -u
cd "$(dirname "$0")/.."
ROOT=$PWD

MODE=full
case "${1:-}" in
  "") ;;
  --smoke) MODE=smoke ;;
  -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: bash bench/log_bench.sh [--smoke]" >&2; exit 2 ;;
esac

BUILD_DIR=${BUILD:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
if [ ! -f "$BUILD_DIR/build.ninja" ] && [ ! -f "$BUILD_DIR/Makefile" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
fi
cmake --build "$BUILD_DIR" --target quorvane quorvane-load quorvane-log >/dev/null || {
  echo "log bench: build failed" >&2; exit 1; }
QUORVANE=$BUILD_DIR/quorvane
LOAD=$BUILD_DIR/tools/load/quorvane-load
QLOG=$BUILD_DIR/quorvane-log

if [ "$MODE" = smoke ]; then
  SIZE_MB=${SIZE_MB:-5}; SHORT_MB=${SHORT_MB:-3}; ROUNDS=1
else
  SIZE_MB=${SIZE_MB:-600}; SHORT_MB=${SHORT_MB:-300}; ROUNDS=${ROUNDS:-5}
fi
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "log bench: needs /usr/bin/time (package time)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-logbench.XXXXXX")
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# write_log DIR MB PIPE_PEERS BATCH ORDER_PEERS: the real server on a free
# loopback port in DIR, rounds of pipelined Heartbeats beside orders until
# its log holds MB megabytes.
write_log() {
  local dir=$1 mb=$2 pipes=$3 batch=$4 orderPeers=$5 port attempt i orders
  mkdir -p "$dir"
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 9000))
    ss -Htln "sport = :$port" 2>/dev/null | grep -q . && continue
    echo "127.0.0.1:$port | Q-EXCHANGE | QUARN_CLIENT" >"$dir/quorvane-tasks.txt"
    (cd "$dir" && exec "$QUORVANE" >console.txt 2>&1) &
    SERVER_PID=$!
    for i in $(seq 1 500); do
      grep -q "Listening on" "$dir/console.txt" 2>/dev/null && break
      sleep 0.01
    done
    grep -q "Listening on" "$dir/console.txt" && break
    kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null; SERVER_PID=""
  done
  [ -n "$SERVER_PID" ] || { echo "log bench: could not start the server" >&2; return 1; }
  local want=$((mb * 1000000)) secs=5
  [ "$MODE" = smoke ] && secs=0.5
  while [ "$(stat -c %s "$dir/quorvane.log")" -lt "$want" ]; do
    "$LOAD" -a "127.0.0.1:$port" -m orders -c "$orderPeers" -d "$secs" --kv >"$dir/orders.kv" 2>&1 &
    orders=$!
    "$LOAD" -a "127.0.0.1:$port" -m pipeline -k "$batch" -c "$pipes" -d "$secs" --kv >"$dir/pipe.kv" 2>&1 ||
      { cat "$dir/pipe.kv" >&2; echo "log bench: load failed" >&2; return 1; }
    wait "$orders" || { cat "$dir/orders.kv" >&2; echo "log bench: load failed" >&2; return 1; }
  done
  kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null; SERVER_PID=""
}

# use_log DIR FILE: an existing log in place of one written.
use_log() {
  mkdir -p "$1"
  cp --reflink=auto "$2" "$1/quorvane.log" 2>/dev/null || ln -s "$(realpath "$2")" "$1/quorvane.log"
}

started=$(date +%s.%N)
if [ -n "${LOG:-}" ]; then use_log "$WORK/mixed" "$LOG"; else write_log "$WORK/mixed" "$SIZE_MB" 6 8 200 || exit 1; fi
if [ -n "${SHORT_LOG:-}" ]; then use_log "$WORK/short" "$SHORT_LOG"; else write_log "$WORK/short" "$SHORT_MB" 16 16 100 || exit 1; fi
[ -z "${LOG:-}${SHORT_LOG:-}" ] &&
  printf 'logs written by the server in %.0f s\n' "$(echo "$(date +%s.%N) - $started" | bc)"
LOGS="mixed short"
for l in $LOGS; do cat "$WORK/$l/quorvane.log" >/dev/null; done  # page cache warm

# measure NAME COMMAND...: appends "NAME seconds maxrss_kb cpu_seconds" per round.
measure() {
  local name=$1; shift
  "$TIME" -f "$name %e %M %U %S" -o "$WORK/time.txt" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt"
  cat "$WORK/time.txt" >>"$WORK/times.txt"
}
: >"$WORK/times.txt"
# Interleaved: every round runs every command on every log, so that a change
# of the machine's load falls on all of them alike.
for round in $(seq 1 "$ROUNDS"); do
  for l in $LOGS; do
    f=$WORK/$l/quorvane.log
    measure "$l.grep" grep -c -F '|35=D|' "$f"   # to a file: grep stops early writing to /dev/null
    cp "$WORK/out.txt" "$WORK/$l/grep.out"
    measure "$l.stats" "$QLOG" --stats "$f"
    cp "$WORK/out.txt" "$WORK/$l/stats.out"
    measure "$l.listing" sh -c "\"$QLOG\" \"$f\" >/dev/null"
    measure "$l.check" sh -c "\"$QLOG\" --check \"$f\" >/dev/null"
  done
done

# The counts must agree with grep's.
fails=0
for l in $LOGS; do
  f=$WORK/$l/quorvane.log
  "$QLOG" --check --stats "$f" >"$WORK/$l/checkstats.out" 2>/dev/null
  lines=$(wc -l <"$f")
  orders=$(grep -c -F '<- RECV: ' "$f" | head -1)
  records=$(sed -n 's/^  records *\([0-9]*\),.*/\1/p' "$WORK/$l/stats.out" | head -1)
  received=$(sed -n 's/^  received *\([0-9]*\).*/\1/p' "$WORK/$l/stats.out" | head -1)
  checked=$(sed -n 's/^  findings *[0-9]* of \([0-9]*\) inbound.*/\1/p' "$WORK/$l/checkstats.out" | head -1)
  [ "$records" = "$lines" ] || { echo "log bench: $l: --stats counted $records records, the file has $lines lines" >&2; fails=1; }
  [ "$received" = "$orders" ] || { echo "log bench: $l: --stats counted $received received, grep $orders" >&2; fails=1; }
  [ "$checked" = "$orders" ] || { echo "log bench: $l: --check looked at $checked inbound messages, grep counted $orders" >&2; fails=1; }
done

# Median time per command; throughput in MB/s (10^6 bytes).
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# On a busy machine the wall-clock time includes waiting for a core; the
# CPU time (user + system) does not, so both are shown.
report() {
  local name=$1 t rss cpu
  t=$(awk -v n="$name" '$1==n {print $2}' "$WORK/times.txt" | median)
  rss=$(awk -v n="$name" '$1==n {print $3}' "$WORK/times.txt" | sort -n | tail -1)
  cpu=$(awk -v n="$name" '$1==n {printf "%.2f\n", $4 + $5}' "$WORK/times.txt" | median)
  echo "$name $t $rss $cpu"
}
mbs() { awk -v b="$BYTES" -v t="$1" 'BEGIN { if (t <= 0) t = 0.01; printf "%.0f", b / 1e6 / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a <= 0) a = 0.01; printf "%.2f", b / a }'; }
[ "$ROUNDS" = 1 ] && rounds="1 round" || rounds="$ROUNDS rounds, median"
for l in $LOGS; do
  f=$WORK/$l/quorvane.log
  BYTES=$(stat -L -c %s "$f")
  read -r _ tg rg cg < <(report "$l.grep")
  read -r _ ts rs cs < <(report "$l.stats")
  read -r _ tl rl cl < <(report "$l.listing")
  read -r _ tc rc cc < <(report "$l.check")
  hosts=$(sed -n 's/^all hosts (\(.*\))$/\1/p' "$WORK/$l/stats.out")
  [ "$hosts" = 1 ] && hosts="1 host" || hosts="$hosts hosts"
  echo
  printf '%s log: %.0f MB, %s records, %s; %s, page cache warm, %s cores\n' "$l" \
    "$(awk -v b="$BYTES" 'BEGIN {print b / 1e6}')" "$(wc -l <"$f")" "$hosts" "$rounds" "$(nproc)"
  printf '%-34s %8s %7s %8s %9s %8s %13s\n' command seconds "MB/s" "vs grep" "CPU s" "vs grep" "peak RSS"
  printf '%-34s %8s %7s %8s %9s %8s %9s KiB\n' "grep -c -F '|35=D|'" "$tg" "$(mbs "$tg")" 1.00 "$cg" 1.00 "$rg"
  printf '%-34s %8s %7s %8s %9s %8s %9s KiB\n' "quorvane-log --stats" "$ts" "$(mbs "$ts")" "$(ratio "$ts" "$tg")" "$cs" "$(ratio "$cs" "$cg")" "$rs"
  printf '%-34s %8s %7s %8s %9s %8s %9s KiB\n' "quorvane-log >/dev/null (decoded)" "$tl" "$(mbs "$tl")" "$(ratio "$tl" "$tg")" "$cl" "$(ratio "$cl" "$cg")" "$rl"
  printf '%-34s %8s %7s %8s %9s %8s %9s KiB\n' "quorvane-log --check >/dev/null" "$tc" "$(mbs "$tc")" "$(ratio "$tc" "$tg")" "$cc" "$(ratio "$cc" "$cg")" "$rc"
done
[ "$MODE" = smoke ] && [ "$fails" = 0 ] && echo "log bench smoke: counts agree"
exit "$fails"
