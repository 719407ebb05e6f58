#!/usr/bin/env bash
# CI: every C++ source in the repository is in the project's clang-format
# style (.clang-format). Needs no build, so it runs first and a format slip
# fails in seconds.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v clang-format >/dev/null; then
  echo "format: clang-format is not installed (apt-get install clang-format)" >&2
  exit 1
fi
mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
clang-format --dry-run --Werror "${sources[@]}"
echo "format: ${#sources[@]} files clean"
