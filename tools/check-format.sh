#!/usr/bin/env bash
# Checks the C++ lines changed since a base commit against .clang-format, without changing
# anything; exits 1 and shows each line that is not formatted.
#
#   tools/check-format.sh [BASE]
#
# The base is, in this order: the argument; the commit in .ci/format-base (every line changed
# since the project adopted the rule must follow it); HEAD~1. A shallow clone may hold neither
# commit: then nothing is checked and the script says why. Changes not yet committed are
# checked too, and new files whole. Lines a change did not touch are left alone: many files
# predate the rule, and a one-line fix should not have to reformat its whole file.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null ||
  { echo "check-format: clang-format is missing: tools/install-deps.sh format installs it" >&2; exit 2; }

has_commit() { git rev-parse --quiet --verify "$1^{commit}" >/dev/null 2>&1; }

candidates=()
[ $# -gt 0 ] && candidates+=("$1")
[ -s .ci/format-base ] && candidates+=("$(tr -d '[:space:]' <.ci/format-base)")
candidates+=(HEAD~1)

base=""
for candidate in "${candidates[@]}"; do
  if has_commit "$candidate"; then base=$candidate; break; fi
  echo "check-format: $candidate is not in this clone"
done
if [ -z "$base" ]; then
  echo "check-format: nothing checked: no base commit to compare with (a shallow clone?)"
  exit 0
fi
short=$(git rev-parse --short "$base")

is_cpp() { [[ $1 =~ \.(cpp|h)$ ]]; }

# --lines=FIRST:LAST for each block of lines that the working tree has added or changed.
changed_lines() {
  git diff --no-color --unified=0 "$base" -- "$1" |
    sed -n 's/^@@ -[0-9,]* +\([0-9]*\)\(,\([0-9]*\)\)\{0,1\} @@.*/\1 \3/p' |
    while read -r first count; do
      count=${count:-1}
      [ "$count" -gt 0 ] && echo "--lines=$first:$((first + count - 1))"
    done
}

checked=0
failed=0
while IFS= read -r file; do
  is_cpp "$file" && [ -f "$file" ] || continue
  mapfile -t ranges < <(changed_lines "$file")
  [ ${#ranges[@]} -gt 0 ] || continue
  checked=$((checked + 1))
  clang-format --dry-run -Werror "${ranges[@]}" "$file" || failed=$((failed + 1))
done < <(git diff --name-only --diff-filter=d "$base" --)
while IFS= read -r file; do
  is_cpp "$file" || continue
  checked=$((checked + 1))
  clang-format --dry-run -Werror "$file" || failed=$((failed + 1))
done < <(git ls-files --others --exclude-standard)

echo "check-format: $checked C++ files changed since $short, $failed of them not formatted"
if [ "$failed" -gt 0 ]; then
  echo "check-format: FAIL: format the lines above with clang-format (the rules are in" \
       ".clang-format; git clang-format $short formats just the changed lines)" >&2
  exit 1
fi
