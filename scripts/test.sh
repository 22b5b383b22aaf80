#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the normal build, an ASan+UBSan build, the thread-heavy tests under TSan and
# every libFuzzer target (corpus replay plus a few seconds of fuzzing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
run_start=$(date +%s)

bash scripts/setup.sh

jobs=$(nproc)
# The tests leave the cores about half idle, waiting on peers, X servers,
# child processes and the time-outs they check: two per core keep them busy
# (a test of a window on an X server counts as two, see ostrels_add_gtest).
test_jobs=$((jobs * 2))
export CTEST_OUTPUT_ON_FAILURE=1
export OSTRELS_TRACE=0

# The compiler cache and the settings of the normal build, which the run
# command shares.
source scripts/build_settings.sh

# Every ctest run's output also goes to one log, and every test case that
# skips itself writes its reason to the skip log of its stage
# (tests/support/skip_log.cpp), whether its binary runs test by test or whole:
# the end lists them all. A stage without a test is an error, not a pass (a
# label or a registration gone wrong).
ctest_log=$(mktemp)
skip_logs=$(mktemp -d)
run_ctest() { # <stage> [ctest args...]
    local stage=$1; shift
    OSTRELS_SKIP_LOG="$skip_logs/$stage" ctest --no-tests=error "$@" | tee -a "$ctest_log"
}

# Each stage says when it starts (counted from the start of the set-up), so
# that a log shows where the time went.
stage() { # <title>
    local at=$(($(date +%s) - run_start))
    echo "== $1 (at $((at / 60)) min $((at % 60)) s)"
}

# clang and lld allocate through malloc; with its memory on transparent huge
# pages (which the kernel may offer only on request) a clang compile takes a
# tenth less time, spent mostly in page faults. GCC's compiler keeps its own
# heap and is unaffected.
build() { # <dir> [cmake --build args...]
    local dir=$1; shift
    GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1 \
        cmake --build "$dir" -j "$jobs" "$@"
}

# Every build after the first starts behind the tests of the stage before it:
# the tests leave the cores about half idle (they wait on peers, X servers and
# child processes), and a build of low priority takes only what they leave.
# The fuzzers start behind too, as soon as their build is done, still at low
# priority: each runs for a set time (corpus replay, then a few seconds of
# fuzzing), in what the end of the stage in front, its window tests, leaves
# idle. A job behind runs in a session of its own, its output in a log
# of its own, shown when the stage in front ends.
#
# Where the kernel schedules each session as a group (autogroup), a niceness
# orders a process only within its session: a job behind, as a whole, took
# as much of the cores as all the tests together, more than the tests where
# they ran many processes at once. The job lowers its session's group to its
# niceness (the kernel takes one such change per tenth of a second).
lower_session() { # <niceness>
    [ -w /proc/self/autogroup ] || return 0
    local attempt
    for attempt in 1 2 3 4 5; do
        { echo "$1" >/proc/self/autogroup; } 2>/dev/null && return 0
        sleep 0.2
    done
    echo "== could not lower this session's group of the scheduler to niceness $1"
}
# A job behind that the stage in front now waits for goes first: it takes
# back the normal priority, its session's group and its processes (the
# compilers it starts later inherit it from their parent). Only the
# superuser may raise a process's priority where the kernel does not group
# sessions; elsewhere the job stays behind.
raise_behind() { # <dir>
    local pid=${behind[$1]}
    kill -0 "$pid" 2>/dev/null || return 0 # done already
    { [ -w "/proc/$pid/autogroup" ] && echo 0 >"/proc/$pid/autogroup"; } 2>/dev/null || true
    renice -n 0 -g "$pid" >/dev/null 2>&1 || echo "== could not give the job in $1 back its priority"
}
declare -A behind=()
cleanup() {
    rm -rf "$ctest_log" "$skip_logs"
    local pid
    for pid in "${behind[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
build_then_run() { # <dir> <build target> [command...]
    local dir=$1 target=$2; shift 2
    if ! build "$dir" --target "$target" >"$dir/build.log" 2>&1; then
        tail -n 60 "$dir/build.log"
        echo "== the build in $dir failed (whole log: $dir/build.log)"
        return 1
    fi
    stage "$dir built${1:+, its tests start}"
    [ $# -eq 0 ] || "$@"
}
run_behind() { # <dir> <niceness> <build target> [command...]
    local dir=$1 niceness=$2
    shift 2
    export jobs run_start
    setsid -w nice -n "$niceness" bash -c \
        "$(declare -f lower_session stage build build_then_run); lower_session $niceness; build_then_run \"\$@\"" \
        _ "$dir" "$@" >"$dir/behind.log" 2>&1 &
    behind[$dir]=$!
}
await_behind() { # <dir>
    local dir=$1 pid=${behind[$1]} status=0
    wait "$pid" || status=$?
    unset "behind[$1]"
    tee -a "$ctest_log" <"$dir/behind.log"
    if [ "$status" -ne 0 ]; then
        echo "== what ran behind in $dir failed"
        exit 1
    fi
}

# The program and its libraries are built with g++; the sanitizer builds use
# clang, whose sanitizers are the reference ones and which compiles the
# instrumented suite in well under half the time g++ takes.
sanitizer_build() { # <dir> [cmake args...]
    CC=clang CXX=clang++ configure "$@"
}

stage "normal build"
configure "$run_build"
build "$run_build"
# The ASan + UBSan build compiles each file on its own, without batches, as a
# plain CMake build does: a file that compiles only beside others of its
# batch, which lend it their includes, fails there.
sanitizer_build build-asan -DOSTRELS_SANITIZE=address -DCMAKE_UNITY_BUILD=OFF
run_behind build-asan 19 all

stage "normal tests (the ASan + UBSan build behind them)"
# The plays whose every picture's time is judged run after the others, one
# at a time: two of them at once beside the rest of the stage, on two cores,
# starved the program (a play held two seconds, another a tenth slow), which
# is what their judge must fail, not the machine's share.
judged_plays='ProgramCloud\.TwentySegmentsPlayInTheirOwnTwentySeconds|ProgramCardRoutes\.'
run_ctest normal --test-dir "$run_build" --output-on-failure -j "$test_jobs" -E "$judged_plays"

# Once the judged plays end, the ASan build, which the next stage waits for,
# goes first, and the TSan and libFuzzer builds start behind it: they fill
# what it leaves idle (its links), then what the ASan tests leave. Started
# behind the judged plays, the three builds shared the cores alike, even
# after the plays: the ASan tests started ten minutes after them.
# The TSan tests follow the ASan tests, in front: started behind them, their
# peers (children of a low-priority run) starved, and a live-play start ran
# past its time-out on a loaded 8-core machine.
sanitizer_build build-tsan -DOSTRELS_SANITIZE=thread
sanitizer_build build-fuzz -DOSTRELS_FUZZ=ON
run_ctest normal --test-dir "$run_build" --output-on-failure -j 1 -R "$judged_plays"
raise_behind build-asan
run_behind build-tsan 19 thread_tests
run_behind build-fuzz 19 fuzzers ctest --test-dir build-fuzz --no-tests=error --output-on-failure -j "$jobs" -L fuzz
await_behind build-asan

stage "ASan + UBSan tests (the TSan build behind them, and the libFuzzer targets once built)"
# clang 14's runtime takes a dynamic TLS block that malloc placed at a certain
# page offset for one with an old glibc's header and reads a bogus range from
# before it: the leak check at exit then crashed now and then ("Tracer caught
# signal 11") in a test that had passed. The check needs no interception of
# __tls_get_addr to see such blocks: each is a heap chunk that the thread's
# vector of blocks points to.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest ASan+UBSan --test-dir build-asan --output-on-failure -j "$test_jobs"
await_behind build-tsan

stage "TSan tests (thread-heavy tests)"
# Live play starts and stops 200 times per kind here (20 in the normal run).
# Qt's and the system's libraries are not instrumented: what they copy
# under locks of their own (Qt's queue of events posted from another thread,
# which every queued signal goes through) is not judged, since the checker
# cannot see those locks; the code of this tree is judged whole.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1 OSTRELS_PLAY_CYCLES=200 \
    run_ctest TSan --test-dir build-tsan --output-on-failure -j "$test_jobs" -L threads
await_behind build-fuzz

# The run's skips: each test case that skipped itself, stage by stage, with
# its binary, how that ran, and the reason the test gave; then any CTest entry
# marked skipped that no test case explains (a script's own skip).
summarise_skips() {
    local total=0 stage skipped
    for stage in normal ASan+UBSan TSan; do
        [ -s "$skip_logs/$stage" ] || continue
        skipped=$(sort -t $'\t' -k3,3 -k1,1 -u "$skip_logs/$stage")
        total=$((total + $(wc -l <<<"$skipped")))
        echo "== $(wc -l <<<"$skipped") test case(s) skipped in the $stage tests:"
        awk -F '\t' '{ printf "  %s (%s, run %s): %s\n", $3, $1, $2, $4 }' <<<"$skipped"
    done
    local unexplained
    unexplained=$(sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/p' "$ctest_log" | sort -u |
        awk -F '\t' 'FNR == NR { known[$3]; known[$1]; known[$1 ".whole"]; next } !($0 in known)' \
            <(cat "$skip_logs"/* 2>/dev/null) -)
    if [ -n "$unexplained" ]; then
        total=$((total + $(wc -l <<<"$unexplained")))
        echo "== CTest entries skipped without a test case's reason (ctest -R <name> -V shows their output):"
        sed 's/^/  /' <<<"$unexplained"
    fi
    [ "$total" -gt 0 ] || echo "== every test ran: no test case skipped itself"
}

stage "end"
summarise_skips
