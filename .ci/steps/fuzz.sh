#!/usr/bin/env bash
# CI: every fuzz target (libFuzzer, ASan + UBSan) for 45 s, after replaying
# the committed corpora (seeds and regression inputs). A finding fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash fuzz/run.sh --replay
FUZZ_SECONDS=${FUZZ_SECONDS:-45} bash fuzz/run.sh
