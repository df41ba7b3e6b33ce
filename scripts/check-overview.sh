#!/usr/bin/env bash
# Fails when docs/OVERVIEW.md names a path or a class that is not in the tree: every `path` in backticks
# (a token with a slash or a file extension) must exist, every `kavrin::Name` or `vorn::Name` must be a class,
# struct or function of ours, and `kavrin::Name::Member` a member the sources define or declare.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -n "${KAVRIN_OVERVIEW_ROOT:-}" ]] && cd "$KAVRIN_OVERVIEW_ROOT"
doc=docs/OVERVIEW.md
[[ -f "$doc" ]] || { echo "check-overview: $doc is missing"; exit 1; }
sources=$(git ls-files -co --exclude-standard -- '*.h' '*.cpp' | grep -v '^build/' || true)
failures=0
while IFS= read -r token; do
  if [[ "$token" =~ ^(kavrin|vorn)::([A-Za-z_][A-Za-z0-9_]*)(::([A-Za-z_][A-Za-z0-9_]*))?$ ]]; then
    type=${BASH_REMATCH[2]}
    member=${BASH_REMATCH[4]}
    if ! grep -qE "^\s*(class|struct) $type\b" $sources && { [[ -n "$member" ]] || ! grep -qE "\b$type\(" $sources; }; then
      echo "$doc: \`$token\`: no class, struct or function $type in the sources"; failures=$((failures + 1))
    elif [[ -n "$member" ]] && ! grep -qE "\b$type::$member\b|^\s+[^/]*\b$member\(" $sources; then
      echo "$doc: \`$token\`: $type has no member $member"; failures=$((failures + 1))
    fi
  elif [[ "$token" == */* || "$token" =~ \.(h|cpp|sh|md|txt|cmake)$ ]]; then
    [[ "$token" == *" "* ]] && continue
    if [[ ! -e "$token" ]]; then
      echo "$doc: \`$token\` does not exist"; failures=$((failures + 1))
    fi
  fi
done < <(grep -oE '`[^`]+`' "$doc" | tr -d '`' | sort -u)
if ((failures)); then
  echo "check-overview: $failures name(s) in $doc are not in the tree."
  exit 1
fi
echo "check-overview: every file and class $doc names is in the tree."
