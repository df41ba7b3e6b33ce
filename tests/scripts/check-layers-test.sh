#!/usr/bin/env bash
# The layer check on a scratch copy of the sources: clean as it stands, and failing with the file named on an
# include that goes up the folders, one that goes sideways, and one into the tests.
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$source_root" && git ls-files -co --exclude-standard -- '*.h' '*.cpp' '*CMakeLists.txt' | grep -v '^build/' |
  tar -cf - -T -) | tar -xf - -C "$scratch"
git -C "$scratch" init -q

check() { KAVRIN_LAYERS_ROOT="$scratch" bash "$source_root/scripts/check-layers.sh" 2>&1; }
failed=0
expect_failure() {  # what, file, line to append, text the report must hold
  cp "$scratch/$2" "$scratch/$2.kept"
  echo "$3" >> "$scratch/$2"
  local out
  if out=$(check); then
    echo "FAIL ($1): the check passed with $3 in $2"; failed=1
  elif ! grep -qF -- "$4" <<< "$out"; then
    echo "FAIL ($1): the report lacks '$4':"; echo "$out"; failed=1
  else
    echo "ok ($1)"
  fi
  mv "$scratch/$2.kept" "$scratch/$2"
}

out=$(check) || { echo "FAIL: the untouched copy does not pass:"; echo "$out"; exit 1; }
echo "ok (untouched copy passes)"
expect_failure "up" engine/managers/ImageManager.cpp '#include "graph/FrameGraph.h"' \
  'engine/managers/ImageManager.cpp: includes "graph/FrameGraph.h", which goes up from engine/ to graph/'
expect_failure "up from the bottom" platform/File.cpp '#include "threading/Sleep.h"' \
  'platform/File.cpp: includes "threading/Sleep.h", which goes up from platform/ to threading/'
expect_failure "sideways" dialog/FileBrowser.cpp '#include "output/GfxRect.h"' 'which goes sideways from dialog/ to output/'
expect_failure "into the tests" app/CheckRun.cpp '#include "tests/support/LogCapture.h"' 'from outside the ordered folders'
expect_failure "a plugin into the host" examples/plugins/Gradient.cpp '#include "platform/Log.h"' \
  'which goes up from examples/plugins/ to platform/'
expect_failure "a library it does not link" engine/shaders/ShaderManager.cpp '#include "output/GfxRect.h"' \
  'of vorn_output, which vorn_shaders does not link'
exit $failed
