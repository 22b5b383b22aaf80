# The build that the test command's normal stage and the README's run command
# share: the same folder ("build"), the same settings and the same compiler
# cache, so that the run command starts at once after `bash scripts/test.sh`
# and CI proves the very build a newcomer runs. Sourced by scripts/test.sh and
# scripts/run-demo.sh, with `root` set to the checkout.

# A compiler cache makes a second run on the same machine cheap; paths are
# taken relative to the checkout, so another clone shares the cache.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root"
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
    # Tests share one precompiled prelude; the cache may reuse their objects.
    export CCACHE_SLOPPINESS=pch_defines,time_macros
    # Objects carry line tables, so ccache would otherwise key them on the
    # checkout's folder and share nothing between clones. A cached object
    # may then name another clone's folder in its line tables.
    export CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The folder the run command builds in, and the test command's normal stage.
run_build="$root/build"

# Line tables are all a failing test or a sanitizer report needs; full debug
# information makes every compile and link of the suite markedly slower.
# Each library's files are compiled together in batches (CMake's unity
# build): most of a file's compile is parsing the standard and Qt headers it
# includes, which a batch parses once. Later arguments override these.
configure() { # <dir> [cmake args...]
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRELS_DEBUG_INFO=-g1 \
        -DCMAKE_UNITY_BUILD=ON "${launcher[@]}" "$@" >/dev/null
}
