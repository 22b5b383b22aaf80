#!/bin/bash
# Runs a window test's cases again and again beside a load of busy loops on
# the same cores, and counts how each case ended, so that a fault that shows
# only now and then on a loaded machine is counted rather than met once. A
# failed run's output and screenshots are kept; a passed run's are removed.
#
#   bash tests/app/soak_boxes.sh [options] <build folder> [gtest filter]
#
#   -n RUNS     runs of the test binary, each with every case of the filter (100)
#   -c CPUS     the cores of the runs and of the load, as taskset names them (6,7)
#   -l LOOPS    busy loops beside the runs (twice the cores)
#   -j COPIES   test binaries started at once in each round (1)
#   -t BINARY   the test binary, under the build folder (tests/app/app_program_x_test)
#   -k FOLDER   where the failed runs are kept (a new folder under /tmp)
#   -C          cold caches before each round: the build's test cache (Qt's
#               compiled QML, Qt's and Mesa's shaders) emptied and, for root,
#               the page cache dropped, as on a freshly made CI machine
#
# The filter defaults to the program's start, second copy and exit question,
# and the sign-in by hand (ProgramOnX.*). The exit status is 0 only when every
# case passed in every run.
set -u

runs=100 cpus=6,7 loops= copies=1 binary=tests/app/app_program_x_test keep= cold=0
while getopts "n:c:l:j:t:k:C" option; do
    case $option in
    n) runs=$OPTARG ;;
    c) cpus=$OPTARG ;;
    l) loops=$OPTARG ;;
    j) copies=$OPTARG ;;
    t) binary=$OPTARG ;;
    k) keep=$OPTARG ;;
    C) cold=1 ;;
    *) sed -n '2,21s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    sed -n '2,21s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
filter=${2:-ProgramOnX.*}
test_binary=$build/$binary
[ -x "$test_binary" ] || { echo "no test binary $test_binary" >&2; exit 2; }
# The cores named, counted: "6,7" and "6-7" are two.
cores=$(taskset -c "$cpus" nproc) || { echo "taskset does not take the cores '$cpus'" >&2; exit 2; }
loops=${loops:-$((2 * cores))}
keep=${keep:-$(mktemp -d /tmp/soak-boxes-XXXXXX)}
mkdir -p "$keep"

load=()
stop_load() {
    local pid
    for pid in "${load[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${load[@]}"; do wait "$pid" 2>/dev/null; done
    load=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < loops; ++i)); do
    taskset -c "$cpus" sh -c 'while :; do :; done' &
    load+=($!)
done

cold_caches() {
    rm -rf "${build:?}/test-cache"
    if [ -w /proc/sys/vm/drop_caches ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    fi
}

echo "$runs runs of $binary --gtest_filter='$filter' on cores $cpus beside $loops busy loops," \
    "$copies at a time$([ $cold = 1 ] && echo ', caches cold'); failed runs kept in $keep"
[ $cold = 1 ] && [ ! -w /proc/sys/vm/drop_caches ] && echo "(not root: the page cache stays warm)"

declare -A passed failed
failed_runs=0 done_runs=0 round=0
while [ $done_runs -lt "$runs" ]; do
    round=$((round + 1))
    [ $cold = 1 ] && cold_caches
    pids=() folders=()
    for ((copy = 1; copy <= copies && done_runs + copy <= runs; ++copy)); do
        folder=$keep/run-$((done_runs + copy))
        mkdir -p "$folder/shots"
        OSTRELS_SCREENSHOT_DIR=$folder/shots taskset -c "$cpus" "$test_binary" --gtest_filter="$filter" \
            >"$folder/output" 2>&1 &
        pids+=($!)
        folders+=("$folder")
    done
    for index in "${!pids[@]}"; do
        wait "${pids[$index]}"
        status=$?
        folder=${folders[$index]}
        done_runs=$((done_runs + 1))
        ok=$(sed -n 's/^\[       OK \] \([^ ]*\) (.*/\1/p' "$folder/output")
        bad=$(sed -n 's/^\[  FAILED  \] \([^ ]*\) (.*/\1/p' "$folder/output")
        for name in $ok; do passed[$name]=$((${passed[$name]:-0} + 1)); done
        for name in $bad; do failed[$name]=$((${failed[$name]:-0} + 1)); done
        # A run that ended without naming a failed case (a crash, a time-out
        # of the binary itself) fails as a whole.
        if [ $status -ne 0 ] || [ -n "$bad" ] || [ -z "$ok" ]; then
            failed_runs=$((failed_runs + 1))
            echo "run $done_runs FAILED (exit $status): ${bad:-no case named} -> $folder"
        else
            rm -rf "$folder"
        fi
    done
    echo "after $done_runs runs: $failed_runs failed"
done

echo "== $runs runs of --gtest_filter='$filter' beside $loops busy loops on cores $cpus:"
for name in $(printf '%s\n' "${!passed[@]}" "${!failed[@]}" | sort -u); do
    echo "$name: passed ${passed[$name]:-0}, failed ${failed[$name]:-0}"
done
echo "runs failed: $failed_runs of $runs"
[ $failed_runs -eq 0 ]
