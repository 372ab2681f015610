#!/usr/bin/env bash
# ./build.sh test   install packages, build with AddressSanitizer and UBSan, run every test
# ./build.sh bench  install packages, build optimised with the benchmarks (build/bench)
# ./build.sh build  install packages and build the test tree without running it
# ./build.sh tsan   install packages, build the threaded libraries with ThreadSanitizer (build/tsan)
#                   and run their tests
# ./build.sh opt    install packages, build the engine and the core libraries optimised without
#                   sanitizers (build/opt) and run their tests
# ./build.sh program
#                   install packages, build the program and lay out its folder (build/run/program)
# ./build.sh run [--picture]
#                   install packages, build the program and start it; without a camera (or with
#                   --picture) it shows a page through the picture camera
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")"
what=${1:-test}
jobs=${JOBS:-$(nproc)}

start=$SECONDS
scripts/install-deps
if [ "$what" = test ]; then scripts/check-format; fi

# A clone in another folder reuses the compiler cache of this one: paths are hashed relative to the
# checkout, and the working folder is left out of the hash.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1

configure() {  # dir, extra cmake arguments
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

case "$what" in
  test|build)
    # Line tables only (-g1): the sanitizers' reports name function, file and line, and the
    # compilation takes a fifth less time than with full debug information.
    configure build/test -DCMAKE_BUILD_TYPE=Debug -DQK_SANITIZE=ON -DQK_BUILD_TESTS=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1"
    cmake --build build/test -j "$jobs"
    echo "build: $((SECONDS - start)) s"
    if [ "$what" = test ]; then
      # The ThreadSanitizer and optimised trees are compiled while the main suite runs: its
      # program and window tests run one at a time and leave most processors idle, and at the
      # lowest priority the compilers take only what the tests leave. Their tests run after it;
      # a compilation that failed here fails again there, with its message.
      (nice -n 19 env JOBS="$jobs" QK_BUILD_ONLY=1 "$0" tsan &&
        nice -n 19 env JOBS="$jobs" QK_BUILD_ONLY=1 "$0" opt) >build/side-builds.log 2>&1 &
      side_builds=$!
      tests_start=$SECONDS
      export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
      export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
      suite=0
      ctest --test-dir build/test -j "$jobs" --output-on-failure --no-tests=error || suite=$?
      echo "tests: $((SECONDS - tests_start)) s"
      wait "$side_builds" || true
      [ "$suite" = 0 ] || exit "$suite"
      JOBS=$jobs "$0" tsan
      JOBS=$jobs "$0" opt
    fi
    ;;
  tsan)
    # The folders whose libraries run threads; a folder that has no code yet is skipped.
    tsan_folders=(core/base core/util core/resource core/ruzade ruzade-engine platform/kernel
      platform/media board driver camera-pages app/project)
    # Tests labelled tsan-slow take too long under ThreadSanitizer and are left to the main suite.
    configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DQK_SANITIZE=OFF -DQK_BUILD_TESTS=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
      -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread"
    folders=()
    for dir in "${tsan_folders[@]}"; do
      [ -f "$dir/CMakeLists.txt" ] && folders+=("$dir")
    done
    targets=("${folders[@]/%//all}")
    cmake --build build/tsan -j "$jobs" --target "${targets[@]}"
    echo "tsan build: $((SECONDS - start)) s"
    if [ -n "${QK_BUILD_ONLY:-}" ]; then exit 0; fi
    # One test list over the chosen folders, so that ctest spreads them all over the processors.
    mkdir -p build/tsan/selected
    printf 'subdirs("%s")\n' "${folders[@]/#/$PWD/build/tsan/}" >build/tsan/selected/CTestTestfile.cmake
    tests_start=$SECONDS
    # Reports from the uninstrumented outside libraries are silenced by scripts/tsan.supp; a
    # test that expects an allocation to fail needs the allocator to answer null.
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1:suppressions=$PWD/scripts/tsan.supp}
    ctest --test-dir build/tsan/selected -j "$jobs" -LE tsan-slow --output-on-failure \
      --no-tests=error
    echo "tsan tests: $((SECONDS - tests_start)) s"
    ;;
  opt)
    # The engine and the core libraries as the program ships them: optimised, without sanitizers,
    # which change code generation and fill fresh memory. Their tests run here too, so that a fault
    # only optimisation shows fails the test command; tests labelled tsan-slow run here in full.
    opt_folders=(core/base core/util core/math core/resource core/vision ruzade-engine core/ruzade)
    configure build/opt -DCMAKE_BUILD_TYPE=Release -DQK_SANITIZE=OFF -DQK_BUILD_TESTS=ON \
      -DQK_BUILD_BENCHMARKS=OFF
    folders=()
    for dir in "${opt_folders[@]}"; do
      [ -f "$dir/CMakeLists.txt" ] && folders+=("$dir")
    done
    cmake --build build/opt -j "$jobs" --target "${folders[@]/%//all}"
    echo "opt build: $((SECONDS - start)) s"
    if [ -n "${QK_BUILD_ONLY:-}" ]; then exit 0; fi
    mkdir -p build/opt/selected
    printf 'subdirs("%s")\n' "${folders[@]/#/$PWD/build/opt/}" >build/opt/selected/CTestTestfile.cmake
    tests_start=$SECONDS
    ctest --test-dir build/opt/selected -j "$jobs" --output-on-failure --no-tests=error
    echo "opt tests: $((SECONDS - tests_start)) s"
    ;;
  bench)
    configure build/bench -DCMAKE_BUILD_TYPE=Release -DQK_BUILD_TESTS=OFF -DQK_BUILD_BENCHMARKS=ON
    cmake --build build/bench -j "$jobs"
    echo "benchmarks are in build/bench"
    ;;
  run|program)
    configure build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQK_BUILD_TESTS=OFF
    # The program's folder, laid out afresh: the program, its resource library and pictures, its
    # style sheet and archive script, the camera's driver and page modules, and its libraries in
    # lib/. It runs wherever it is copied.
    program=build/run/program
    rm -rf "$program"
    cmake --build build/run -j "$jobs" --target qk318_program_folder
    [ "$what" = program ] && exit 0
    picture=0
    [ "${2:-}" = --picture ] && picture=1
    ls /dev/video* >/dev/null 2>&1 || picture=1
    # A page the user chose wins over the shipped one; a relative name is the caller's.
    if [ -n "${QK318_SIMULATED_CAMERA:-}" ]; then
      export QK318_SIMULATED_CAMERA=$(cd "$caller" && realpath -m -- "$QK318_SIMULATED_CAMERA")
    elif [ $picture = 1 ]; then
      export QK318_SIMULATED_CAMERA=$PWD/resources/picture-camera/page.jpg
    fi
    cd "$program"
    GDK_BACKEND=x11 exec ./QK318
    ;;
  *)
    echo "usage: $0 test|build|bench|tsan|opt|program|run [--picture]" >&2
    exit 2
    ;;
esac
