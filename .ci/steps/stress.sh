#!/usr/bin/env bash
# CI: the stress run at its small size (150 clients, two rounds of 15 s, well
# under two minutes), then open-files exhaustion, then the control port under
# 10 s of garbage beside a FIX session. Fails on any lost or bad reply or audit
# record, a server that does not come back to rest, memory that grows between
# rounds, a FIX session the control port's garbage held up, or a control port
# that took garbage for a request or stopped answering.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tests/stress/run.sh
