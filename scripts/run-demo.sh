#!/usr/bin/env bash
# Sets the machine up, builds the program and starts it signed in to the
# simulated camera service on loopback: a newcomer sees live fisheye video
# without an account, and unwraps it. Needs an X display (DISPLAY). Ctrl-C,
# or closing the program, stops everything. --help says how to use it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

for argument in "$@"; do
    if [ "$argument" = "--help" ] || [ "$argument" = "-h" ]; then
        echo "usage: bash scripts/run-demo.sh [OPTIONS OF THE SERVICE]"
        echo
        echo "Installs the packages, builds OstrelS and starts it signed in to the"
        echo "simulated camera service; the options below are the service's."
        echo
        exec /usr/bin/python3 "$root/tools/demo/demo_service.py" --help
    fi
done

bash scripts/setup.sh

# The test command's normal build: after `bash scripts/test.sh` nothing is
# left to build.
source scripts/build_settings.sh
configure "$run_build"
cmake --build "$run_build" --target OstrelS

exec bash scripts/demo-service.sh "$@" --run "$run_build/app/OstrelS"
