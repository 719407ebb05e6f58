#!/usr/bin/env bash
# CI: the whole test suite, then a short stress run, under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer. Any sanitizer report
# fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
make sanitize
