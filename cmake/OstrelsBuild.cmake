# Build variants and the helpers every folder uses to declare tests and fuzzers.
#
#   OSTRELS_SANITIZE=address  AddressSanitizer + UndefinedBehaviorSanitizer
#   OSTRELS_SANITIZE=thread   ThreadSanitizer (build the `thread_tests` target)
#   OSTRELS_FUZZ=ON           clang libFuzzer targets (build the `fuzzers` target)

set(OSTRELS_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE OSTRELS_SANITIZE PROPERTY STRINGS "" address thread)
option(OSTRELS_FUZZ "Build libFuzzer targets (needs clang)" OFF)
set(OSTRELS_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzzer runs after replaying its corpus under ctest")

if(OSTRELS_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(OSTRELS_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT OSTRELS_SANITIZE STREQUAL "")
  message(FATAL_ERROR "OSTRELS_SANITIZE must be empty, address or thread")
endif()
if(OSTRELS_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC reports false maybe-uninitialized warnings inside the standard library
  # when sanitizers instrument it.
  add_compile_options(-Wno-maybe-uninitialized)
endif()

if(OSTRELS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OSTRELS_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The suite links a few hundred programs and libraries; the GNU linker spends
# seconds on each. GCC builds link with gold (part of binutils), clang builds
# with lld, each a fraction of that (gold warns on every outlined check of
# clang's sanitizers).
include(CheckLinkerFlag)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  check_linker_flag(CXX -fuse-ld=gold OSTRELS_LINKER_GOLD)
  if(OSTRELS_LINKER_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  check_linker_flag(CXX -fuse-ld=lld OSTRELS_LINKER_LLD)
  if(OSTRELS_LINKER_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# ostrels_resolve_all_symbols(<shared library>)
#
# A deliverable library must resolve every symbol itself (or through the
# libraries it names), which its link checks. Not where a sanitizer's runtime
# comes with the executable instead: clang's sanitizer builds, the libFuzzer
# build among them.
function(ostrels_resolve_all_symbols target)
  if(NOT (OSTRELS_FUZZ OR (OSTRELS_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

if(NOT TARGET thread_tests)
  add_custom_target(thread_tests)
endif()
if(NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()

# Test code is checked for what it asserts, not for its speed: -O1 compiles it
# far faster than -O2 (the libraries under test keep their own level). In the
# sanitizer builds clang spends most of a test file's compile optimising the
# instrumented code; unoptimised, the suite compiles in half the time and
# runs about as fast, its hot paths being the libraries and the test support
# code, which stay optimised. Set OSTRELS_TEST_OPTIMIZE empty to build tests
# like everything else.
if(OSTRELS_SANITIZE)
  set(test_optimize_default "-O0")
else()
  set(test_optimize_default "-O1")
endif()
set(OSTRELS_TEST_OPTIMIZE "${test_optimize_default}" CACHE STRING "Optimisation flag for test code")

# ostrels_add_test_prelude(<name> <header> [LIBS ...])
#
# Precompiles <header> once, as the target <name>; test binaries reuse it
# (ostrels_add_gtest: tests that link qt_test_support, as every Qt test does,
# reuse test_prelude_qt, all others test_prelude). A prelude needs the same
# flags as the code that includes it, so the target carries the tests'
# options and definitions, and LIBS give it the include folders and
# definitions its header needs. libFuzzer builds, which build no tests, skip it.
function(ostrels_add_test_prelude name header)
  cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
  if(OSTRELS_FUZZ)
    return()
  endif()
  string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
  add_library(${name} OBJECT ${source})
  _ostrels_test_flags(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest Threads::Threads ${P_LIBS})
  target_precompile_headers(${name} PRIVATE ${header})
  if(NOT TARGET test_skip_report)
    # Built once, linked into every test binary: the exit status of a binary
    # whose every test skipped itself, and the log of every skip with its
    # reason that the test script sums up.
    add_library(test_skip_report OBJECT ${PROJECT_SOURCE_DIR}/tests/support/all_skipped_exit.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/skip_log.cpp)
    _ostrels_test_flags(test_skip_report)
    target_link_libraries(test_skip_report PRIVATE GTest::gtest ostrels_platform)
  endif()
  if(NOT TARGET test_cache_home)
    add_library(test_cache_home OBJECT ${PROJECT_SOURCE_DIR}/tests/support/test_cache_home.cpp)
    _ostrels_test_flags(test_cache_home)
    target_compile_definitions(test_cache_home PRIVATE OSTRELS_TEST_CACHE_HOME="${CMAKE_BINARY_DIR}/test-cache")
  endif()
endfunction()

# ostrels_use_qt_prelude(<target>...)
#
# Precompiles cmake/qt_prelude.h for each target, whose files then skip
# parsing the Qt headers most of the program's Qt code includes. Each target
# links Qt5::Widgets.
function(ostrels_use_qt_prelude)
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/qt_prelude.h)
  endforeach()
endfunction()

# Test code is position independent in one way (-fPIC, as Qt asks of code
# that uses it) so that every test can reuse the one prelude.
function(_ostrels_test_flags target)
  target_compile_options(${target} PRIVATE ${OSTRELS_TEST_OPTIMIZE} -fPIC)
  target_compile_definitions(${target} PRIVATE
    OSTRELS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OSTRELS_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# ostrels_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [SINGLE] [WHOLE] [LONG] [TIMEOUT s]
#                   [WHOLE_TIMEOUT s] [RESOURCE_LOCK name] [ALONE_UNDER_ASAN] [DEPENDS target...])
#
# One GoogleTest executable. It runs test by test, each test its own CTest
# entry and process, in one build and whole, in one process, as the entry
# <name>.whole (within WHOLE_TIMEOUT, 600 s unless given), in another. So a
# test that passes only on its own, or only after state an earlier test left
# behind, shows, without running every test twice. WHOLE binaries run whole in
# the normal build, the others whole in the ASan build, where a process's
# start and its leak check at exit cost a fifth of a second each. The TSan
# build runs every binary test by test: it keys its lock-order graph on mutex
# addresses, and a std::mutex ends without telling it, so the objects of two
# tests at one stack address made up a cycle. SINGLE makes the binary one entry
# <name> in every build (for binaries slow to start). TIMEOUT bounds each
# entry: 120 s, a SINGLE one 300 s, unless given. The label `threads` marks
# tests that the ThreadSanitizer run covers. RESOURCE_LOCK keeps tests that
# share something outside their temporary folder (a process name, a
# shared-memory name) from running at the same time. DEPENDS names programs
# the tests run; each is built first and its path reaches the test as the
# macro <TARGET>_PATH (upper case). LONG marks a binary with tests that run
# for half a minute or more under the sanitizers: they start before the short
# ones, as whole binaries do. ALONE_UNDER_ASAN runs the binary with no other
# test beside it in the ASan build, for a window judged on its pace where the
# sanitizer's allocator under Mesa's software renderer takes a frame several
# times longer than in the normal build.
function(ostrels_add_gtest name)
  cmake_parse_arguments(T "SINGLE;WHOLE;LONG;ALONE_UNDER_ASAN" "TIMEOUT;WHOLE_TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  # A SINGLE entry runs all of its binary's tests in one process: under a
  # sanitizer on a loaded machine a binary of a few 30-second tests took over
  # two minutes.
  if(NOT T_TIMEOUT AND T_SINGLE)
    set(T_TIMEOUT 300)
  elseif(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_WHOLE_TIMEOUT)
    set(T_WHOLE_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support ostrels_platform GTest::gtest GTest::gtest_main
                        Threads::Threads)
  _ostrels_test_flags(${name})
  set(prelude test_prelude)
  if("qt_test_support" IN_LIST T_LIBS AND TARGET test_prelude_qt)
    set(prelude test_prelude_qt)
  endif()
  if(TARGET ${prelude})
    target_precompile_headers(${name} REUSE_FROM ${prelude})
    target_link_libraries(${name} PRIVATE test_skip_report test_cache_home)
  endif()
  foreach(program IN LISTS T_DEPENDS)
    add_dependencies(${name} ${program})
    string(TOUPPER ${program} macro)
    target_compile_definitions(${name} PRIVATE ${macro}_PATH="$<TARGET_FILE:${program}>")
  endforeach()
  # Tests run the interpreter the set-up provides (Debian's, with its numpy,
  # OpenCV and botocore), not whichever one a PATH names first: a version
  # manager's shim there runs a handful of shell scripts at every start, and
  # the suite starts python3 some thousands of times.
  set(extra_properties ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:/usr/bin")
  # An empty LABELS value would shift the properties after it by one, so it
  # is given only when there are labels.
  set(label_properties)
  if(T_LABELS)
    set(label_properties LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND extra_properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  # CTest starts the tests of highest COST first (a fresh build has no
  # timings of its own to order by).
  set(cost 0)
  if(T_LONG)
    set(cost 50)
  endif()
  # A whole binary runs far longer than one test: started first, it does not
  # end the run alone after every short test has finished.
  set(run_whole OFF)
  if((T_WHOLE AND NOT OSTRELS_SANITIZE) OR (NOT T_WHOLE AND OSTRELS_SANITIZE STREQUAL "address"))
    set(run_whole ON)
  endif()
  if(T_SINGLE OR run_whole)
    set(cost 100)
  endif()
  # A binary named *_x_test drives a window on a private X server, most with
  # the program, the demo service and ffmpeg beside it: it counts as two of the
  # run's parallel slots, so that a small machine never runs more than two at
  # once, where four of them under the sanitizers starved each other past their
  # bounds; taking one slot each, beside other tests, the timing checks of the
  # recording and talk tests failed on two cores. CTest starts such a test only
  # when two slots are free at once, which a run of short tests seldom leaves,
  # so they mostly run at the end of a stage, with nothing else. Started first
  # instead, the last of them ran beside the heaviest tests, and the talk test
  # lost its tone on two cores.
  set(slots 1)
  if(name MATCHES "_x_test$")
    set(slots 2)
  endif()
  set(schedule_properties PROCESSORS ${slots} COST ${cost})
  if(T_ALONE_UNDER_ASAN AND OSTRELS_SANITIZE STREQUAL "address")
    list(APPEND schedule_properties RUN_SERIAL TRUE)
  endif()
  if("threads" IN_LIST T_LABELS)
    add_dependencies(thread_tests ${name})
  endif()
  if(OSTRELS_SANITIZE STREQUAL "thread" AND NOT "threads" IN_LIST T_LABELS)
    # A TSan build runs only the thread-heavy tests; keep the rest out of `all`.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(OSTRELS_FUZZ)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(T_SINGLE)
    add_test(NAME ${name} COMMAND ${name})
    # A binary whose every test skipped itself shows as skipped, not as
    # passed (tests/support/all_skipped_exit.cpp).
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ${label_properties} ${extra_properties}
      SKIP_RETURN_CODE 77 ${schedule_properties})
  elseif(run_whole)
    add_test(NAME ${name}.whole COMMAND ${name})
    set_tests_properties(${name}.whole PROPERTIES TIMEOUT ${T_WHOLE_TIMEOUT} LABELS "${T_LABELS};whole"
      ${extra_properties} SKIP_RETURN_CODE 77 ${schedule_properties})
  else()
    # The listing runs when ctest starts, while later builds may load the
    # machine: a sanitizer binary that starts in a tenth of a second alone
    # has taken over the default five seconds there.
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77 ${extra_properties} ${label_properties} ${schedule_properties})
  endif()
endfunction()

# ostrels_add_fuzzer(<name> SOURCES ... [LIBS ...] CORPUS <dir>)
#
# A libFuzzer target, built only with OSTRELS_FUZZ. Under ctest it replays the
# corpus folder and then fuzzes for OSTRELS_FUZZ_SECONDS; scripts/fuzz.sh runs
# it for longer.
function(ostrels_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT OSTRELS_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env
      bash ${PROJECT_SOURCE_DIR}/scripts/run-fuzzer.sh $<TARGET_FILE:${name}> ${F_CORPUS} ${work} ${OSTRELS_FUZZ_SECONDS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
