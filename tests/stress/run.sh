#!/usr/bin/env bash
# Stress run over loopback: a real quorvane server, many clients well-behaved
# and hostile, then checks of the replies, the audit log, the console, and the
# server's threads and memory; then open-files exhaustion under a low limit;
# then the control port of session mode under garbage while a FIX session
# beside it must stay answered.
#
#   bash tests/stress/run.sh              small run for CI (150 clients, two rounds of 15 s), then
#                                         exhaustion, then the control port under garbage for 10 s
#   bash tests/stress/run.sh --full       1,000 clients for 60 s, exhaustion, control port for 60 s
#   options: --clients N --seconds S --rounds R --seed X   size and randomness of the load
#            (with two rounds or more, memory must not grow from round to round)
#            --control-seconds S                 how long the control port gets garbage (10)
#            --memory-slack-mb M                 resident memory allowed over idle after the load,
#                                                and over its level before the garbage (64)
#            --load-only | --emfile-only | --control-only   one part only
#            --no-control                        leave out the control port's part
#            --keep                              keep the server directories
#
# Builds the server (build-stress/server, no tests) and the stress client
# (build-stress/client). Ports are drawn from 30000-39999. STRESS_SERVER=path
# runs another server binary instead (a sanitizer build, for one).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
OUT=$ROOT/build-stress

clients=150
seconds=15
rounds=2
seed=0
slack=64
load=1
emfile=1
control=1
controlSeconds=10
keep=0
emfileLimit=256
while [ $# -gt 0 ]; do
  case $1 in
    --full) clients=1000; seconds=60; rounds=1; controlSeconds=60 ;;
    --clients) clients=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --seed) seed=$2; shift ;;
    --control-seconds) controlSeconds=$2; shift ;;
    --memory-slack-mb) slack=$2; shift ;;
    --load-only) emfile=0; control=0 ;;
    --emfile-only) load=0; control=0 ;;
    --control-only) load=0; emfile=0 ;;
    --no-control) control=0 ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "stress: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

echo "== stress: building"
if [ -n "${STRESS_SERVER:-}" ]; then
  SERVER=$(realpath "$STRESS_SERVER")
else
  cmake -S "$ROOT" -B "$OUT/server" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DQUORVANE_BENCH=OFF >/dev/null
  cmake --build "$OUT/server" --target quorvane >/dev/null
  SERVER=$OUT/server/quorvane
fi
cmake -S "$ROOT/tests/stress" -B "$OUT/client" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$OUT/client" >/dev/null
CLIENT=$OUT/client/stress_client

# The client holds a descriptor per connection.
ulimit -Sn "$(ulimit -Hn)"

server_pid=
server_dir=
dirs=()
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=
}
cleanup() {
  stop_server
  if [ $keep = 0 ]; then
    for d in "${dirs[@]}"; do rm -rf "$d"; done
  fi
}
trap cleanup EXIT

# True when something accepts connections on 127.0.0.1:<port>.
port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# start_server <open-files limit or empty> [control]: sets server_pid,
# server_dir, port; with "control", session mode with the control port on
# 127.0.0.1:cport as well.
start_server() {
  local nofile=$1 mode=${2:-}
  local args=()
  for _ in 1 2 3 4 5 6 7 8; do
    port=$((30000 + RANDOM % 10000))
    cport=$((30000 + RANDOM % 10000))
    while [ "$cport" = "$port" ]; do cport=$((30000 + RANDOM % 10000)); done
    [ "$mode" = control ] && args=(--session --control "127.0.0.1:$cport")
    server_dir=$(mktemp -d /tmp/quorvane-stress-XXXXXX)
    dirs+=("$server_dir")
    printf '127.0.0.1:%d | Q-EXCHANGE | QUARN_CLIENT\n' "$port" >"$server_dir/quorvane-tasks.txt"
    if [ -n "$nofile" ]; then
      (cd "$server_dir" && ulimit -Sn "$nofile" && ulimit -Hn "$nofile" && exec "$SERVER" "${args[@]}") \
        >"$server_dir/stdout.txt" 2>&1 </dev/null &
    else
      (cd "$server_dir" && exec "$SERVER" "${args[@]}") >"$server_dir/stdout.txt" 2>&1 </dev/null &
    fi
    server_pid=$!
    # Up once it listens, and (with the control port) once the console names
    # the control port's address, the port takes connections and the server
    # has not given up on it (Control Error: the port is taken).
    for _ in $(seq 100); do
      if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
      if grep -q 'Listening on' "$server_dir/stdout.txt" 2>/dev/null; then
        if [ "$mode" != control ]; then return 0; fi
        if grep -q 'Control Error' "$server_dir/stdout.txt"; then break; fi
        if grep -qF "127.0.0.1:$cport" "$server_dir/stdout.txt" && port_open "$cport" &&
          kill -0 "$server_pid" 2>/dev/null; then
          return 0
        fi
      fi
      sleep 0.1
    done
    # Port taken (Listen Error, Control Error) or no start: try another.
    stop_server
  done
  echo "stress: the server did not start" >&2
  exit 1
}

status=0
if [ $load = 1 ]; then
  echo "== stress: load, $clients clients for ${seconds}s, $rounds round(s)"
  start_server ""
  if ! "$CLIENT" load --port "$port" --dir "$server_dir" --pid "$server_pid" \
      --clients "$clients" --seconds "$seconds" --rounds "$rounds" --seed "$seed" \
      --memory-slack-mb "$slack"; then
    status=1
    keep=1
    echo "stress: server directory kept: $server_dir"
  fi
  echo "stress: audit log $(du -h "$server_dir/quorvane.log" | cut -f1), console $(du -h "$server_dir/stdout.txt" | cut -f1)"
  stop_server
fi

if [ $emfile = 1 ]; then
  echo "== stress: open-files exhaustion, hard limit $emfileLimit"
  start_server "$emfileLimit"
  if ! "$CLIENT" emfile --port "$port" --dir "$server_dir" --pid "$server_pid"; then
    status=1
    keep=1
    echo "stress: server directory kept: $server_dir"
  fi
  stop_server
fi

if [ $control = 1 ]; then
  echo "== stress: control port, garbage for ${controlSeconds}s beside a FIX session"
  start_server "" control
  if ! "$CLIENT" control --port "$port" --control-port "$cport" --dir "$server_dir" \
      --pid "$server_pid" --seconds "$controlSeconds" --seed "$seed" --memory-slack-mb "$slack"; then
    status=1
    keep=1
    echo "stress: server directory kept: $server_dir"
  fi
  stop_server
fi
exit $status
