#!/usr/bin/env bash
# Configures and builds the project.
# Usage: scripts/build.sh [--sanitize | --sanitize=thread]
# The normal build goes to build/, the AddressSanitizer and UndefinedBehaviorSanitizer build
# (--sanitize) to build-asan/, the ThreadSanitizer build (--sanitize=thread) to build-tsan/; the
# last line of standard output names the directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build"
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
# The sanitizer builds use clang, so the project is kept building with both compilers.
clang=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
case "${1:-}" in
  "") ;;
  --sanitize)
    dir="$root/build-asan"
    flags=(-DCMAKE_BUILD_TYPE=Debug -DORVELLA_SANITIZE=ON -DORVELLA_BUILD_BENCH=OFF "${clang[@]}") ;;
  --sanitize=thread)
    dir="$root/build-tsan"
    flags=(-DCMAKE_BUILD_TYPE=Debug -DORVELLA_SANITIZE_THREAD=ON -DORVELLA_BUILD_BENCH=OFF "${clang[@]}") ;;
  *) echo "usage: scripts/build.sh [--sanitize | --sanitize=thread]" >&2; exit 2 ;;
esac
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" "${generator[@]}" "${flags[@]}" >/dev/null
fi
# The build's own output goes to standard error, so that a caller who takes the directory from
# standard output still shows why a build failed.
cmake --build "$dir" -j "$(nproc)" >&2
echo "$dir"
