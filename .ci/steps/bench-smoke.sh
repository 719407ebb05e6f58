#!/usr/bin/env bash
# A few seconds of the benchmark against the floor servers: fails when any
# reply is bad, missing or unexpected, never because of speed.
set -euo pipefail
cd "$(dirname "$0")/../.."
make bench-smoke
