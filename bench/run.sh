#!/usr/bin/env bash
# Benchmarks quorvane against two floor servers of the same design stripped to
# the bone (one writing the same audit records, one writing none), in
# interleaved rounds so that machine noise falls on all of them alike, and
# prints one table. Session mode with 16 and 256 sessions against QuickFIX's
# acceptor serving the same sessions (its FileStore and FileLog), in the same
# rounds. Matching: 16 sessions trading limit orders with each other through
# session mode's book, beside the floor filling every order at once, in the
# same rounds. Also the orders latency, the memory of 10,000 held connections
# and of 1,000 held sessions, and the start-up time.
#
#   bash bench/run.sh                 full run (a few minutes)
#   bash bench/run.sh --smoke         a few seconds; fails only on bad or missing replies
#   bash bench/run.sh --client-check  the load tool with one thread against two, on the floor
#
# Environment: BUILD (build directory, default build), ROUNDS (default 9),
# SECS (measuring seconds per heartbeat run, default 1).
# Exit status: 1 when any reply was bad, missing or unexpected, or a server
# could not be started; never because of speed.
set -u
cd "$(dirname "$0")/.."
ROOT=$PWD

MODE=full
case "${1:-}" in
  "") ;;
  --smoke) MODE=smoke ;;
  --client-check) MODE=client ;;
  -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: bash bench/run.sh [--smoke|--client-check]" >&2; exit 2 ;;
esac

BUILD_DIR=${BUILD:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
if [ ! -f "$BUILD_DIR/build.ninja" ] && [ ! -f "$BUILD_DIR/Makefile" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
fi
cmake --build "$BUILD_DIR" --target quorvane quorvane-load quorvane-floor >/dev/null || {
  echo "bench: build failed" >&2; exit 1; }
QUORVANE=$BUILD_DIR/quorvane
LOAD=$BUILD_DIR/tools/load/quorvane-load
FLOOR=$BUILD_DIR/bench/quorvane-floor
# QuickFIX's acceptor (tests/quickfix, built where libquickfix-dev is found)
# for the session rows of the full run.
QF_ACCEPTOR=$BUILD_DIR/tests/quickfix/acceptor/qf_acceptor
QF_NOTE=""
if [ "$MODE" = full ] && ! cmake --build "$BUILD_DIR" --target qf_acceptor >/dev/null 2>&1; then
  QF_NOTE="QuickFIX's acceptor could not be built (Debian: libquickfix-dev, and a build with tests): the session rows ran without it"
  QF_ACCEPTOR=""
fi
[ "$MODE" = full ] || QF_ACCEPTOR=""

if [ "$MODE" = smoke ]; then
  ROUNDS=1; SECS=0.3; WARM=0.1; SERVERS="quorvane floor+log"
  ORDER_ROUNDS=1; ORDER_SECS=0.4; ORDER_CONNS=50; ORDER_SERVERS=quorvane
  HOLD_ROUNDS=1; HOLD_SECS=1.1; HOLD=500; HOLD_SERVERS=quorvane
  SESSION_CASES="16"; HOLD_SESSIONS=100
  MATCH_ROUNDS=1; MATCH_SECS=0.3; MATCH_MAX=0
else
  ROUNDS=${ROUNDS:-9}; SECS=${SECS:-1}; WARM=0.3; SERVERS="quorvane floor+log floor"
  ORDER_ROUNDS=3; ORDER_SECS=3; ORDER_CONNS=500; ORDER_SERVERS="quorvane floor+log"
  HOLD_ROUNDS=2; HOLD_SECS=1.5; HOLD=10000; HOLD_SERVERS="quorvane floor+log"
  SESSION_CASES="16 256"; HOLD_SESSIONS=1000
  MATCH_ROUNDS=5; MATCH_SECS=2; MATCH_MAX=1
fi
# Matching: the orders a second the 16 sessions send together.
MATCH_RATE=10000
MATCH_SERVERS="quorvane-market floor+log-fill"
SESSION_SERVERS="quorvane-sessions${QF_ACCEPTOR:+ quickfix}"
# One QuickFIX process waits on its sockets with select(), which takes no
# descriptor past 1023, and keeps six files open a session: it serves at most
# this many sessions, and more are shared out over several processes, each on
# its own port (the load tool's -a A,B).
QF_PER_PROCESS=128

# Open files: the load tool needs one per connection (the servers raise their
# own limit to the hard limit).
ulimit -n "$(ulimit -Hn)" 2>/dev/null
FD_LIMIT=$(ulimit -n)
HOLD_NOTE=""
if [ "$FD_LIMIT" != unlimited ] && [ "$FD_LIMIT" -lt $((HOLD + 100)) ]; then
  HOLD_NOTE="open-files hard limit $FD_LIMIT is too low for $HOLD connections; held $((FD_LIMIT - 100))"
  HOLD=$((FD_LIMIT - 100))
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bench.XXXXXX")
RESULTS=$WORK/results.tsv
: >"$RESULTS"
SERVER_PID=""
SERVER_PIDS=""
cleanup() {
  if [ -n "$SERVER_PIDS" ]; then kill $SERVER_PIDS 2>/dev/null; wait $SERVER_PIDS 2>/dev/null; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

PORT=$((20000 + RANDOM % 9000))
FAILS=0

# next_port: the next loopback port nothing listens on, in PORT.
next_port() {
  local i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    PORT=$((PORT + 1)); [ "$PORT" -gt 29999 ] && PORT=20000
    ss -Htln "sport = :$PORT" 2>/dev/null | grep -q . || return 0
  done
}

# start_quickfix N: QuickFIX's acceptor serving the sessions LOAD0001 ..
# LOADnnnn in FIX 4.4, in processes of QF_PER_PROCESS sessions each, on
# ports of their own; sets SERVER_PIDS, SERVER_PID (the first) and
# SERVER_ADDR (all of them, A,B,...).
start_quickfix() {
  local n=$1 first=1 last pid i
  SERVER_DIR=$(mktemp -d "$WORK/quickfix.XXXXXX")
  SERVER_ADDR=""; SERVER_PIDS=""
  while [ "$first" -le "$n" ]; do
    last=$((first + QF_PER_PROCESS - 1)); [ "$last" -gt "$n" ] && last=$n
    next_port
    mkdir -p "$SERVER_DIR/$first"
    "$QF_ACCEPTOR" "$PORT" "$SERVER_DIR/$first" --sessions LOAD "$first" "$last" >"$SERVER_DIR/$first/out.txt" 2>&1 &
    pid=$!
    SERVER_PIDS="$SERVER_PIDS $pid"; SERVER_ADDR="$SERVER_ADDR${SERVER_ADDR:+,}127.0.0.1:$PORT"
    for i in $(seq 1 1000); do
      grep -q "qf_acceptor: listening on" "$SERVER_DIR/$first/out.txt" 2>/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.01
    done
    if ! grep -q "qf_acceptor: listening on" "$SERVER_DIR/$first/out.txt" 2>/dev/null; then
      sed 's/^/  [quickfix] /' "$SERVER_DIR/$first/out.txt" >&2
      stop_server; echo "bench: could not start quickfix" >&2; return 1
    fi
    first=$((last + 1))
  done
  SERVER_PID=${SERVER_PIDS# }; SERVER_PID=${SERVER_PID%% *}
}

# start_server NAME [SESSIONS]: starts it in a fresh directory on a free
# loopback port; sets SERVER_PID, SERVER_PIDS, SERVER_PORT, SERVER_ADDR,
# SERVER_DIR. SESSIONS: how many sessions QuickFIX's acceptor serves.
start_server() {
  local name=${1%% T=*} attempt i
  if [ "$name" = quickfix ]; then start_quickfix "$2"; return; fi
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    PORT=$((PORT + 1)); [ "$PORT" -gt 29999 ] && PORT=20000
    if ss -Htln "sport = :$PORT" 2>/dev/null | grep -q .; then continue; fi
    SERVER_DIR=$(mktemp -d "$WORK/$name.XXXXXX")
    SERVER_PORT=$PORT
    SERVER_ADDR=127.0.0.1:$PORT
    case $name in
      quorvane)
        echo "127.0.0.1:$PORT | Q-EXCHANGE | QUARN_CLIENT" >"$SERVER_DIR/quorvane-tasks.txt"
        (cd "$SERVER_DIR" && exec "$QUORVANE" >out.txt 2>&1) & ;;
      quorvane-session)
        echo "127.0.0.1:$PORT | Q-EXCHANGE | QUARN_CLIENT" >"$SERVER_DIR/quorvane-tasks.txt"
        (cd "$SERVER_DIR" && exec "$QUORVANE" --session >out.txt 2>&1) & ;;
      quorvane-control)
        echo "127.0.0.1:$PORT | Q-EXCHANGE | QUARN_CLIENT" >"$SERVER_DIR/quorvane-tasks.txt"
        (cd "$SERVER_DIR" && exec "$QUORVANE" --session --control 127.0.0.1:0 >out.txt 2>&1) & ;;
      quorvane-sessions)
        # Any SenderCompID, each its own session: LOAD0001, LOAD0002, ...
        echo "127.0.0.1:$PORT | Q-EXCHANGE | *" >"$SERVER_DIR/quorvane-tasks.txt"
        (cd "$SERVER_DIR" && exec "$QUORVANE" --session >out.txt 2>&1) & ;;
      quorvane-market)
        # Any SenderCompID, each its own session, trading XBT in one book.
        echo "127.0.0.1:$PORT | Q-EXCHANGE | *" >"$SERVER_DIR/quorvane-tasks.txt"
        echo "instrument XBT reference=100 book" >"$SERVER_DIR/quorvane-scenarios.txt"
        (cd "$SERVER_DIR" && exec "$QUORVANE" --session >out.txt 2>&1) & ;;
      floor+log) (cd "$SERVER_DIR" && exec "$FLOOR" --log --address "127.0.0.1:$PORT" >out.txt 2>&1) & ;;
      floor+log-fill)
        (cd "$SERVER_DIR" && exec "$FLOOR" --log --fill-now --address "127.0.0.1:$PORT" >out.txt 2>&1) & ;;
      floor) (cd "$SERVER_DIR" && exec "$FLOOR" --address "127.0.0.1:$PORT" >out.txt 2>&1) & ;;
    esac
    SERVER_PID=$!
    SERVER_PIDS=$SERVER_PID
    for i in $(seq 1 500); do
      grep -q "Listening on" "$SERVER_DIR/out.txt" 2>/dev/null && return 0
      kill -0 "$SERVER_PID" 2>/dev/null || break
      sleep 0.01
    done
    stop_server
  done
  echo "bench: could not start $name" >&2
  return 1
}

stop_server() {
  if [ -n "$SERVER_PIDS" ]; then
    kill $SERVER_PIDS 2>/dev/null
    wait $SERVER_PIDS 2>/dev/null
    SERVER_PID=""; SERVER_PIDS=""
  fi
  rm -rf "$SERVER_DIR"
}

# run_case CASE ROUND SERVER LOAD-OPTIONS...: one load run against a fresh
# server; appends "case round server key=value..." to the results. For
# QuickFIX, the sessions it serves are the -c of the options.
run_case() {
  local case=$1 round=$2 name=$3; shift 3
  local sessions=${case##* }
  if ! start_server "$name" "$sessions"; then
    FAILS=$((FAILS + 1)); echo "$case	$round	$name	ok=0 start_failed=1" >>"$RESULTS"; return
  fi
  local out extra="" pid_opt="-p $SERVER_PID"
  # The server's CPU and memory are read for one process only.
  [ "$SERVER_PID" = "${SERVER_PIDS# }" ] || { pid_opt=""; extra=" no_server_cpu=1"; }
  # shellcheck disable=SC2086
  out=$("$LOAD" -a "$SERVER_ADDR" $pid_opt --kv "$@" 2>"$WORK/load.err")
  [ -s "$WORK/load.err" ] && sed "s/^/  [$case $name] /" "$WORK/load.err" >&2
  if [ "$name" = quorvane ] && [ "$case" = hold ]; then
    # The status line must have shown every held connection.
    if grep -q "Active Clients: $HOLD " "$SERVER_DIR/out.txt"; then extra=" status_shown=1"; else extra=" status_shown=0"; fi
  fi
  stop_server
  [ -n "$out" ] || out="ok=0 no_output=1"
  case $out in *ok=1*) ;; *) FAILS=$((FAILS + 1)) ;; esac
  echo "$case	$round	$name	$out$extra" >>"$RESULTS"
  printf '.' >&2
}

# The server order turns every round, so no server always runs first.
rotate() {  # rotate ROUND WORDS...
  local r=$1; shift
  local words=("$@") n=$# i
  for ((i = 0; i < n; i++)); do printf '%s ' "${words[$(((i + r) % n))]}"; done
}

CORES=$(nproc)
CPU=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
STAMP=$(date -u '+%Y-%m-%d %H:%M UTC')
T0=$(date +%s)

if [ "$MODE" = client ]; then
  # The same load from one event-loop thread and from two: if one thread were
  # the limit, two would be clearly faster.
  for round in 1 2 3; do
    for entry in "pingpong 16:-m pingpong -c 16" "pingpong 256:-m pingpong -c 256" "pipeline 16x16:-m pipeline -c 16 -k 16"; do
      case=${entry%%:*}; opts=${entry#*:}
      for name in $(rotate "$round" floor floor+log quorvane); do
        for t in $(rotate "$round" 1 2); do
          # shellcheck disable=SC2086
          run_case "$case" "$round" "$name T=$t" $opts -T "$t" -d "$SECS" -w "$WARM"
        done
      done
    done
  done
  echo >&2
  echo "load tool with one thread (T=1) and two (T=2): $STAMP, $CORES cores, medians of 3 rounds of $SECS s"
  printf "%-15s %-16s %10s %14s %14s %11s\n" case server rate/s "client us/rep" "server us/rep" "client CPU"
  awk -F'\t' '
    { split($4, kv, " "); for (i in kv) { eq = index(kv[i], "="); v[substr(kv[i], 1, eq - 1)] = substr(kv[i], eq + 1) }
      k = $1 "\t" $3; n[k]++; rate[k, n[k]] = v["rate"]; cli[k, n[k]] = v["client_us_per_reply"]
      srv[k, n[k]] = v["server_us_per_reply"]; cpu[k, n[k]] = v["client_cpu_pct"]
      if (!(k in seen)) { seen[k] = 1; order[++m] = k } }
    function med(a, k, cnt,   i, j, t, x) { for (i = 1; i <= cnt; i++) x[i] = a[k, i] + 0
      for (i = 2; i <= cnt; i++) { t = x[i]; for (j = i - 1; j >= 1 && x[j] > t; j--) x[j + 1] = x[j]; x[j + 1] = t }
      return x[int((cnt + 1) / 2)] }
    END {
      for (i = 1; i <= m; i++) { k = order[i]; split(k, cs, "\t")
        printf "%-15s %-16s %10.0f %14.2f %14.2f %10.0f%%\n", cs[1], cs[2], med(rate, k, n[k]), med(cli, k, n[k]), med(srv, k, n[k]), med(cpu, k, n[k]) } }' "$RESULTS" | sort
  exit 0
fi

# ---- start-up time
SDIR=$(mktemp -d "$WORK/startup.XXXXXX")
PORT=$((PORT + 1))
echo "127.0.0.1:$PORT | Q-EXCHANGE | QUARN_CLIENT" >"$SDIR/quorvane-tasks.txt"
STARTUP=$(cd "$SDIR" && "$LOAD" --startup "$QUORVANE" --rounds "$([ "$MODE" = smoke ] && echo 3 || echo 21)" --kv 2>&1)
rm -rf "$SDIR"

# ---- heartbeats, interleaved rounds
for round in $(seq 1 "$ROUNDS"); do
  # Two load threads for the ping-pong of many clients: measured against one
  # thread (--client-check), they raise every server's rate alike, so that
  # the servers rather than the load tool set the pace.
  for entry in "pingpong 1:-m pingpong -c 1" "pingpong 16:-m pingpong -c 16 -T 2" \
              "pingpong 256:-m pingpong -c 256 -T 2" "pipeline 16x16:-m pipeline -c 16 -k 16"; do
    case=${entry%%:*}; opts=${entry#*:}
    [ "$MODE" = smoke ] && [ "$case" = "pingpong 1" -o "$case" = "pingpong 256" ] && continue
    for name in $(rotate "$round" $SERVERS); do
      # shellcheck disable=SC2086
      run_case "$case" "$round" "$name" $opts -d "$SECS" -w "$WARM"
    done
  done
  # Session mode on one connection (numbered TestRequests) against the
  # default mode's ping-pong, and with the control port open (its mailbox
  # polled beside the socket) against session mode without it.
  for name in $(rotate "$round" quorvane quorvane-session quorvane-control); do
    session_opt=""; [ "$name" != quorvane ] && session_opt=--session
    # shellcheck disable=SC2086
    run_case "session 1" "$round" "$name" -m pingpong -c 1 $session_opt -d "$SECS" -w "$WARM"
  done
  # Many sessions at once, a connection each (made SenderCompIDs LOAD0001 ...):
  # session mode through a "*" line against QuickFIX's acceptor serving the
  # same sessions, two load threads as for the ping-pong of many clients.
  for n in $SESSION_CASES; do
    for name in $(rotate "$round" $SESSION_SERVERS); do
      run_case "session $n" "$round" "$name" -m pingpong -c "$n" -T 2 --session \
        --sender-prefix LOAD -t Q-EXCHANGE -d "$SECS" -w "$WARM"
    done
  done
done

# ---- orders: one in flight per client, reply expected after 300 ms
for round in $(seq 1 "$ORDER_ROUNDS"); do
  for name in $(rotate "$round" $ORDER_SERVERS); do
    run_case "orders $ORDER_CONNS" "$round" "$name" -m orders -c "$ORDER_CONNS" -d "$ORDER_SECS" --timeout 5
  done
done

# ---- matching: 16 sessions (LOAD0001 ...) send limit orders of XBT at 100,
# half buying, half selling, so that they cross in the book; the floor fills
# every order at once, so its latency is to one report, not both sides'.
for round in $(seq 1 "$MATCH_ROUNDS"); do
  for name in $(rotate "$round" $MATCH_SERVERS); do
    if [ "$name" = quorvane-market ]; then
      match_opts="--session --sender-prefix LOAD -t Q-EXCHANGE"
    else
      match_opts="--own-fill"
    fi
    # shellcheck disable=SC2086
    run_case "matching 16" "$round" "$name" -m match -c 16 --symbol XBT --price 100 \
      --rate "$MATCH_RATE" $match_opts -d "$MATCH_SECS" -w "$WARM"
    # Unthrottled: each session's next order on its last one's New.
    if [ "$MATCH_MAX" = 1 ]; then
      # shellcheck disable=SC2086
      run_case "matching max 16" "$round" "$name" -m match -c 16 --symbol XBT --price 100 \
        $match_opts -d 1 -w "$WARM"
    fi
  done
done

# ---- hold: memory and threads per held connection, and per held session
for round in $(seq 1 "$HOLD_ROUNDS"); do
  for name in $(rotate "$round" $HOLD_SERVERS); do
    run_case hold "$round" "$name" -m hold -c "$HOLD" -d "$HOLD_SECS" --timeout 10
  done
  run_case "hold sessions" "$round" quorvane-sessions -m hold -c "$HOLD_SESSIONS" --session \
    --sender-prefix LOAD -t Q-EXCHANGE -d "$HOLD_SECS" --timeout 10
done
echo >&2
ELAPSED=$(($(date +%s) - T0))

# ---- the table
{
  echo "quorvane benchmark ($MODE): $STAMP, $CORES cores ($CPU), $(uname -sr)"
  echo "command: $([ "$MODE" = smoke ] && echo "make bench-smoke" || echo "make bench") (bash bench/run.sh${1:+ $1}); $ROUNDS rounds of ${SECS} s per heartbeat case, servers interleaved; ${ELAPSED} s in all"
  [ -n "$HOLD_NOTE" ] && echo "note: $HOLD_NOTE"
  [ -n "$QF_NOTE" ] && echo "note: $QF_NOTE"
  echo
  awk -F'\t' -v startup="$STARTUP" -v holdN="$HOLD" -v holdS="$HOLD_SESSIONS" -v qfPer="$QF_PER_PROCESS" -v smoke="$([ "$MODE" = smoke ] && echo 1 || echo 0)" -v matchRate="$MATCH_RATE" '
    function med(a, k, cnt,   i, j, t, x) {
      for (i = 1; i <= cnt; i++) x[i] = a[k, i] + 0
      for (i = 2; i <= cnt; i++) { t = x[i]; for (j = i - 1; j >= 1 && x[j] > t; j--) x[j + 1] = x[j]; x[j + 1] = t }
      lo = x[1]; hi = x[cnt]
      return cnt % 2 ? x[(cnt + 1) / 2] : (x[cnt / 2] + x[cnt / 2 + 1]) / 2
    }
    {
      delete v; split($4, kv, " ")
      for (i in kv) { eq = index(kv[i], "="); v[substr(kv[i], 1, eq - 1)] = substr(kv[i], eq + 1) }
      c = $1; r = $2; s = $3; k = c SUBSEP s
      if (!(c in seenCase)) { seenCase[c] = 1; cases[++nc] = c }
      if (!((c, s) in seenSrv)) { seenSrv[c, s] = 1; srv[c, ++ns[c]] = s }
      n[k]++
      rate[k, n[k]] = v["rate"]; p50[k, n[k]] = v["p50_us"]; p99[k, n[k]] = v["p99_us"]; p999[k, n[k]] = v["p999_us"]
      cli[k, n[k]] = v["client_us_per_reply"]; sus[k, n[k]] = v["server_us_per_reply"]
      if (v["no_server_cpu"] == "1") noSrv[k] = 1
      rss[k, n[k]] = v["rss_per_conn_kib"]; thr[k, n[k]] = v["threads_per_conn"]; st[k, n[k]] = v["status_shown"]
      byRound[c, s, r] = v["rate"]
      bad += v["bad"]; missing += v["missing"]; unexp += v["unexpected"]; failed += v["failed"]; runs++
      if (v["ok"] != "1") notok++
    }
    function ratios(c, floorName, ofName,   r, m, x) {
      m = 0
      if (ofName == "") ofName = "quorvane"
      for (r = 1; r <= 100; r++)
        if (((c, ofName, r) in byRound) && ((c, floorName, r) in byRound) && byRound[c, floorName, r] > 0)
          x[++m] = byRound[c, ofName, r] / byRound[c, floorName, r]
      if (m == 0) return "-"
      for (r = 1; r <= m; r++) tmp["x", r] = x[r]
      mid = med(tmp, "x", m)
      return sprintf("%.2f [%.2f..%.2f]", mid, lo, hi)
    }
    END {
      printf "%-15s %-17s %9s %9s %9s %9s %8s %8s  %-18s %-18s\n", "case", "server", "rate/s", "p50 us", "p99 us", "p99.9 us", "cli us", "srv us", "vs floor+log", "vs floor"
      for (i = 1; i <= nc; i++) {
        c = cases[i]
        if (c ~ /^hold/) continue
        for (j = 1; j <= ns[c]; j++) {
          s = srv[c, j]; k = c SUBSEP s
          rt = med(rate, k, n[k])
          if (c ~ /^matching/)
            printf "%-15s %-17s %9.0f %9.1f %9.1f %9.1f %8.2f %8s  %s\n", c, s, rt, med(p50, k, n[k]), med(p99, k, n[k]), med(p999, k, n[k]), med(cli, k, n[k]), sprintf("%.2f", med(sus, k, n[k])), (s == "floor+log-fill" ? "one side: its own fill at once" : "both sides'"'"' trade reports" (c ~ /max/ ? ", " ratios(c, "floor+log-fill", "quorvane-market") " of floor+log-fill" : ""))
          else if (c ~ /^orders/)
            printf "%-15s %-17s %9.0f %9.0f %9.0f %9.0f %8.2f %8s  %-18s %-18s\n", c, s, rt, med(p50, k, n[k]), med(p99, k, n[k]), med(p999, k, n[k]), med(cli, k, n[k]), "-", "", ""
          else
            printf "%-15s %-17s %9.0f %9.1f %9.1f %9.1f %8.2f %8s  %-18s %-18s\n", c, s, rt, med(p50, k, n[k]), med(p99, k, n[k]), med(p999, k, n[k]), med(cli, k, n[k]), (k in noSrv ? "-" : sprintf("%.2f", med(sus, k, n[k]))), (s == "quorvane" ? ratios(c, "floor+log") : ""), (s == "quorvane" ? ratios(c, "floor") : "")
        }
      }
      for (j = 1; j <= ns["hold"]; j++) {
        s = srv["hold", j]; k = "hold" SUBSEP s
        printf "%-15s %-17s RSS %.2f KiB per connection over idle, %.3f threads per connection", "hold " holdN, s, med(rss, k, n[k]), med(thr, k, n[k])
        if (s == "quorvane") printf ", status line showed %d: %s", holdN, (med(st, k, n[k]) >= 1 ? "yes" : "NO")
        printf "\n"
      }
      for (j = 1; j <= ns["hold sessions"]; j++) {
        s = srv["hold sessions", j]; k = "hold sessions" SUBSEP s
        printf "%-15s %-17s RSS %.2f KiB per session logged on over idle, %.3f threads per session\n", "hold " holdS " sess", s, med(rss, k, n[k]), med(thr, k, n[k])
      }
      split(startup, sv, " ")
      for (i in sv) { eq = index(sv[i], "="); su[substr(sv[i], 1, eq - 1)] = substr(sv[i], eq + 1) }
      if ("startup_ms_median" in su)
        printf "%-15s %-17s exec to \"Listening on\": median %.2f ms [%.2f..%.2f] over %d starts\n", "start-up", "quorvane", su["startup_ms_median"], su["startup_ms_min"], su["startup_ms_max"], su["rounds"]
      else
        printf "%-15s %-17s not measured: %s\n", "start-up", "quorvane", startup
      printf "\nreplies over %d runs: bad %d, missing %d, unexpected %d; failed connections %d\n", runs, bad, missing, unexp, failed
      printf "rate and latencies: medians over rounds; cli/srv us: CPU time of load tool / server per reply; ratios: quorvane rate / floor rate, median [min..max] over rounds\n"
      printf "session N: quorvane-sessions is quorvane --session with a \"*\" line, quickfix QuickFIX'"'"'s acceptor with FileStore and FileLog, at most %d sessions a process (its select() takes no descriptor past 1023), no srv us with more than one\n", qfPer
      if (("matching 16", "quorvane-market") in seenSrv)
        printf "matching 16: quorvane-market is quorvane --session with a \"*\" line, 16 sessions sending limit orders of XBT at one price (book), half buying, half selling, %d orders a second in all (max: unthrottled, each session'"'"'s next order on its last one'"'"'s New); latency from the later order of a trade to both sides'"'"' trade reports (150=F, paired by their trade id, SecondaryExecID 527); floor+log-fill answers every order with a fill at once, one side only; rate: orders acknowledged a second; one load thread (a trade'"'"'s reports are paired in one), which sets the pace of max when cli us x rate/s nears a second\n", matchRate
      # The targets, for the reader; speed never fails the run.
      if (smoke) { printf "targets: not judged on a smoke run\n"; exit }
      printf "targets (speed never fails the run):\n"
      for (i = 1; i <= nc; i++) {
        c = cases[i]
        if (c ~ /^session/ && ((c, "quorvane-session") in seenSrv)) {
          rs = ratios(c, "quorvane", "quorvane-session"); split(rs, rp, " ")
          printf "  %-15s quorvane --session %s of the default mode (>= 0.8: %s)\n", c, rs, (rp[1] >= 0.8 ? "met" : "MISSED")
        }
        if (c ~ /^session/ && ((c, "quickfix") in seenSrv)) {
          rs = ratios(c, "quickfix", "quorvane-sessions"); split(rs, rp, " ")
          printf "  %-15s quorvane --session %s of QuickFIX (>= 1.5: %s)\n", c, rs, (rp[1] >= 1.5 ? "met" : "MISSED")
        }
        if (c ~ /^session/ && ((c, "quorvane-control") in seenSrv)) {
          rs = ratios(c, "quorvane-session", "quorvane-control"); split(rs, rp, " ")
          printf "  %-15s quorvane --session --control %s of --session alone (>= 0.9: %s)\n", c, rs, (rp[1] >= 0.9 ? "met" : "MISSED")
        }
        if (c ~ /^(pingpong|pipeline)/ && ((c, "floor+log") in seenSrv)) {
          rs = ratios(c, "floor+log"); split(rs, rp, " ")
          printf "  %-15s %.2f of floor+log (>= 0.95: %s)\n", c, rp[1], (rp[1] >= 0.95 ? "met" : "MISSED")
        }
        if (c == "matching 16" && ((c, "quorvane-market") in seenSrv)) {
          k = c SUBSEP "quorvane-market"; a = med(rate, k, n[k]); b = med(p99, k, n[k])
          printf "  %-15s %.0f orders/s, p99 %.0f us (p99 < 1000 us at %d: %s)\n", c, a, b, matchRate, (b < 1000 && a >= 0.99 * matchRate ? "met" : "MISSED")
        }
        if (c ~ /^orders/ && ((c, "quorvane") in seenSrv)) {
          k = c SUBSEP "quorvane"; a = med(p50, k, n[k]) / 1000; b = med(p99, k, n[k]) / 1000
          printf "  %-15s p50 %.1f ms (<= 301: %s), p99 %.1f ms (<= 305: %s)\n", c, a, (a <= 301 ? "met" : "MISSED"), b, (b <= 305 ? "met" : "MISSED")
        }
      }
      if (("hold", "quorvane") in seenSrv) {
        k = "hold" SUBSEP "quorvane"; a = med(rss, k, n[k])
        printf "  %-15s %.2f KiB per connection (<= 16: %s)\n", "hold " holdN, a, (a <= 16 ? "met" : "MISSED")
      }
      if (("hold sessions", "quorvane-sessions") in seenSrv) {
        k = "hold sessions" SUBSEP "quorvane-sessions"; a = med(rss, k, n[k])
        printf "  %-15s %.2f KiB per session logged on (<= 27, twice 13.5: %s)\n", "hold " holdS " sess", a, (a <= 27 ? "met" : "MISSED")
      }
      if ("startup_ms_median" in su)
        printf "  %-15s %.2f ms (< 5: %s)\n", "start-up", su["startup_ms_median"], (su["startup_ms_median"] < 5 ? "met" : "MISSED")
      printf "  %-15s %d bad, lost or duplicated (0: %s)\n", "replies", bad + missing + unexp, (bad + missing + unexp == 0 ? "met" : "MISSED")
    }' "$RESULTS"
}

if [ "$FAILS" -gt 0 ]; then
  echo "bench: FAILED: $FAILS run(s) had bad, missing or unexpected replies, failed connections or no server" >&2
  exit 1
fi
exit 0
