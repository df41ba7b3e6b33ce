#!/usr/bin/env bash
# Installs what is missing, checks the layers, builds with assertions and runs every test (a private Xvfb when
# there is no DISPLAY). With --sanitize address|thread the build goes to its own folder under that sanitizer.
set -euo pipefail
cd "$(dirname "$0")"
sanitize=""
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize="${2:-none}"
  shift 2 || shift
fi
# Anything else goes to ctest (for example -R Frame, or -LE gpu).
case "$sanitize" in
  "") build=build/debug ;;
  address | thread) build=build/sanitize-$sanitize ;;
  *)
    echo "usage: ./test.sh [--sanitize address|thread] [ctest arguments]" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh
bash scripts/check-layers.sh
bash scripts/check-overview.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKAVRIN_SANITIZE="$sanitize" > /dev/null
cmake --build "$build" -j2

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

supp="$PWD/scripts/sanitizers"
# Huge-read tests expect a failed allocation, not a sanitizer report.
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
if [[ -n "$sanitize" && "$sanitize" != none ]]; then
  # The Vulkan loader unloads the software driver with the last instance of a process. Its static memory then
  # looks leaked under no name, and the thread sanitizer stops a process whose suppressed library went away.
  # Kept resident (as the test fixtures do for the tests' own processes), whatever it really does still shows.
  export LD_PRELOAD="libvulkan_lvp.so${LD_PRELOAD:+:$LD_PRELOAD}"
  export ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0"
fi
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:allocator_may_return_null=1:halt_on_error=0:second_deadlock_stack=1"
timeout=600
[[ -n "$sanitize" ]] && timeout=1800
cd "$build"
ctest --output-on-failure -j2 --timeout "$timeout" "$@"
