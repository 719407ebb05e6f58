#!/usr/bin/env bash
# CI: the stress run at its small size (150 clients, two rounds of 15 s, well
# under two minutes), then open-files exhaustion. Fails on any lost or bad
# reply or audit record, a server that does not come back to rest, or memory
# that grows between rounds.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tests/stress/run.sh
