#!/usr/bin/env bash
# Screenshots for the README: the real kavrin program under a private Xvfb (or the current DISPLAY with
# --display), driven by its own end-to-end tests, which save what they see into docs/ at the right moments:
# the panel with the gradient, the file dialog open, the Crossfade mixer with two images and its timing plots.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build/debug}"
use_display=0
[[ "${1:-}" == "--display" ]] && use_display=1

cmake --build "$build" -j2 --target app_tests >&2

xvfb_pid=""
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if ((use_display == 0)) || [[ -z "${DISPLAY:-}" ]]; then
  # A screen of this size gives a window of 1440x810 (a tenth smaller, centred): tall enough for the panel's
  # timing plots below its time and tempo sections.
  exec 3< <(Xvfb -displayfd 1 -screen 0 1600x900x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r line <&3; xvfb_pid="${line#pid }"
  read -r num <&3
  export DISPLAY=":$num"
fi

mkdir -p docs
KAVRIN_SCREENSHOT_DIR="$PWD/docs" "$build/tests/app/app_tests" \
  --gtest_filter='KavrinProgramTest.GradientShowsBesideThePanel:PixelateProgramTest.FileDialog*:CrossfadeProgramTest.*'
for shot in gradient file-dialog crossfade timing; do
  [[ -s "docs/$shot.png" ]] || { echo "screenshots: docs/$shot.png was not written" >&2; exit 1; }
done
echo "Wrote docs/gradient.png, docs/file-dialog.png, docs/crossfade.png and docs/timing.png"
