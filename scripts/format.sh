#!/usr/bin/env bash
# Formats every C and C++ file git tracks with the checked-in .clang-format.
# scripts/format.sh --check changes nothing: it names the files that differ and exits 1 if any do.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')
if [ "${1:-}" != --check ]; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi
unformatted=()
for f in "${files[@]}"; do
  "$clang_format" --style=file "$f" | cmp -s - "$f" || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "not formatted as .clang-format says (${#unformatted[@]} file(s)):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "fix with: $clang_format -i ${unformatted[*]}" >&2
  echo "      or: scripts/format.sh" >&2
  exit 1
fi
echo "format: ${#files[@]} files follow .clang-format"
