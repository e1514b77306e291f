#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with ctest.
# Usage: scripts/test.sh [--sanitize | --sanitize=thread]
#   --sanitize         AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
#   --sanitize=thread  ThreadSanitizer (build-tsan/): a data race fails the program it is found in
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
dir=$("$root/scripts/build.sh" "$@" | tail -n 1)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Every race is reported (not only the first), and the program then ends with a failure; the
# suppressions name what the sanitizer cannot see in uninstrumented libraries (with the reasons).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$root/tests/thread-sanitizer.supp}
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
