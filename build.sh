#!/usr/bin/env bash
# ./build.sh test   install packages, build with AddressSanitizer and UBSan, run every test
# ./build.sh bench  install packages, build optimised with the benchmarks (build/bench)
# ./build.sh build  install packages and build the test tree without running it
set -euo pipefail
cd "$(dirname "$0")"
what=${1:-test}
jobs=${JOBS:-$(nproc)}

scripts/install-deps

configure() {  # dir, extra cmake arguments
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

case "$what" in
  test|build)
    configure build/test -DCMAKE_BUILD_TYPE=Debug -DQK_SANITIZE=ON -DQK_BUILD_TESTS=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g"
    cmake --build build/test -j "$jobs"
    if [ "$what" = test ]; then
      export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
      export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
      ctest --test-dir build/test -j "$jobs" --output-on-failure --no-tests=error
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
