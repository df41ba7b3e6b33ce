#!/usr/bin/env bash
# The overview names only what is in the tree; on a scratch copy, a missing file, class or member fails the check.
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$source_root" && git ls-files -co --exclude-standard | grep -v '^build/' | tar -cf - -T -) | tar -xf - -C "$scratch"
git -C "$scratch" init -q
check() { KAVRIN_OVERVIEW_ROOT="$scratch" bash "$source_root/scripts/check-overview.sh" 2>&1; }

out=$(check) || { echo "FAIL: the overview names what is not in the tree:"; echo "$out"; exit 1; }
echo "ok (the overview as it stands)"
failed=0
for wrong in '`app/NoSuchFile.cpp`' '`kavrin::NoSuchClass`' '`kavrin::PluginStage::NoSuchMember`' '`nowhere/`'; do
  cp "$scratch/docs/OVERVIEW.md" "$scratch/kept.md"
  echo "See $wrong." >> "$scratch/docs/OVERVIEW.md"
  if out=$(check); then
    echo "FAIL: the check passed with $wrong"; failed=1
  elif ! grep -qF -- "${wrong//\`/}" <<< "$out"; then
    echo "FAIL: the report does not name $wrong:"; echo "$out"; failed=1
  else
    echo "ok ($wrong)"
  fi
  mv "$scratch/kept.md" "$scratch/docs/OVERVIEW.md"
done
exit $failed
