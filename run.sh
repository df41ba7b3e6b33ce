#!/usr/bin/env bash
# Installs what is missing, builds Kavrin (Release) and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh >&2
# Build output goes to stderr so standard output carries only what Kavrin prints.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >&2
cmake --build build/release -j2 --target kavrin example_plugins >&2
has_plugin=0
for a in "$@"; do [[ "$a" == "-SelectPlugin" ]] && has_plugin=1; done
if ((has_plugin == 0)); then
  # Without a plugin of the user's own, start with one of the shipped examples.
  set -- -SelectPlugin "$PWD/build/release/examples/plugins/libKavrinGradient.so" "$@"
fi
exec build/release/kavrin "$@"
