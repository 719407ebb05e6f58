#!/usr/bin/env bash
# A few seconds of the benchmark against the floor servers, and quorvane-log
# on a small log beside grep: fails when any reply is bad, missing or
# unexpected, or when quorvane-log's counts disagree with grep's; never
# because of speed.
set -euo pipefail
cd "$(dirname "$0")/../.."
make bench-smoke
make bench-log-smoke
