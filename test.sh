#!/usr/bin/env bash
# Installs what is missing, builds with assertions, and runs every test (a private Xvfb when there is no DISPLAY).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug > /dev/null
cmake --build build/debug -j2
xvfb_pid=""
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]]; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r line <&3; xvfb_pid="${line#pid }"
  read -r num <&3
  export DISPLAY=":$num"
  echo "Started Xvfb on $DISPLAY"
fi
cd build/debug
ctest --output-on-failure -j2 --timeout 600
