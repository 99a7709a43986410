#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what the project's .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
unformatted=$(git ls-files '*.cpp' '*.h' | while read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
done)
if [ -n "$unformatted" ]; then
  echo "check_format: these files differ from clang-format's layout (run clang-format -i on them):" >&2
  echo "$unformatted" >&2
  exit 1
fi
echo "check_format: every C++ file is formatted"
