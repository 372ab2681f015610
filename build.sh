#!/usr/bin/env bash
# ./build.sh test   install packages, build with AddressSanitizer and UBSan, run every test
# ./build.sh bench  install packages, build optimised with the benchmarks (build/bench)
# ./build.sh build  install packages and build the test tree without running it
set -euo pipefail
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
    configure build/test -DCMAKE_BUILD_TYPE=Debug -DQK_SANITIZE=ON -DQK_BUILD_TESTS=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g"
    cmake --build build/test -j "$jobs"
    echo "build: $((SECONDS - start)) s"
    if [ "$what" = test ]; then
      tests_start=$SECONDS
      export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
      export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
      ctest --test-dir build/test -j "$jobs" --output-on-failure --no-tests=error
      echo "tests: $((SECONDS - tests_start)) s"
    fi
    ;;
  bench)
    configure build/bench -DCMAKE_BUILD_TYPE=Release -DQK_BUILD_TESTS=OFF -DQK_BUILD_BENCHMARKS=ON
    cmake --build build/bench -j "$jobs"
    echo "benchmarks are in build/bench"
    ;;
  *)
    echo "usage: $0 test|build|bench" >&2
    exit 2
    ;;
esac
