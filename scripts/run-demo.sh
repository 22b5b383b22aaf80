#!/usr/bin/env bash
# Sets the machine up, builds the program and starts it signed in to the
# simulated camera service on loopback: a newcomer sees live fisheye video
# without an account. Needs an X display (DISPLAY). Ctrl-C, or closing the
# program, stops everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build --target OstrelS

exec bash scripts/demo-service.sh "$@" --run "$root/build/app/OstrelS"
