#!/usr/bin/env bash
# Stress run over loopback: a real quorvane server, many clients well-behaved
# and hostile, then checks of the replies, the audit log, the console, and the
# server's threads and memory; then open-files exhaustion under a low limit.
#
#   bash tests/stress/run.sh              small run for CI (150 clients, two rounds of 15 s), then exhaustion
#   bash tests/stress/run.sh --full       1,000 clients for 60 s, then exhaustion
#   options: --clients N --seconds S --rounds R --seed X   size and randomness of the load
#            (with two rounds or more, memory must not grow from round to round)
#            --memory-slack-mb M                 resident memory allowed over idle after the load (64)
#            --load-only | --emfile-only         one part only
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
keep=0
emfileLimit=256
while [ $# -gt 0 ]; do
  case $1 in
    --full) clients=1000; seconds=60; rounds=1 ;;
    --clients) clients=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --seed) seed=$2; shift ;;
    --memory-slack-mb) slack=$2; shift ;;
    --load-only) emfile=0 ;;
    --emfile-only) load=0 ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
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

# start_server <open-files limit or empty>: sets server_pid, server_dir, port.
start_server() {
  local nofile=$1
  for _ in 1 2 3 4 5 6 7 8; do
    port=$((30000 + RANDOM % 10000))
    server_dir=$(mktemp -d /tmp/quorvane-stress-XXXXXX)
    dirs+=("$server_dir")
    printf '127.0.0.1:%d | Q-EXCHANGE | QUARN_CLIENT\n' "$port" >"$server_dir/quorvane-tasks.txt"
    if [ -n "$nofile" ]; then
      (cd "$server_dir" && ulimit -Sn "$nofile" && ulimit -Hn "$nofile" && exec "$SERVER") \
        >"$server_dir/stdout.txt" 2>&1 </dev/null &
    else
      (cd "$server_dir" && exec "$SERVER") >"$server_dir/stdout.txt" 2>&1 </dev/null &
    fi
    server_pid=$!
    for _ in $(seq 100); do
      if grep -q 'Listening on' "$server_dir/stdout.txt" 2>/dev/null; then return 0; fi
      if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
      sleep 0.1
    done
    # Port taken (Listen Error) or no start: try another.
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
exit $status
