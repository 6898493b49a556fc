#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer for the given number of seconds:
#   scripts/fuzz.sh TARGET SECONDS [extra libFuzzer options]
# Builds the target with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# coverage) in build-fuzz/, seeds its corpus from the forge (seed maker built
# with the normal compiler in build/, or build-fuzz-seeds/ without one), and keeps the corpus in
# build-fuzz/corpus/TARGET. Crashes, leaks, time-outs and out-of-memory inputs
# land in build-fuzz/artifacts/TARGET; once fixed, an input belongs in
# fuzz/regressions/TARGET so that the test suite replays it.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-2}

if ! command -v clang++ >/dev/null; then
  echo "clang++ is needed (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi

if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWINDLE_FUZZ=ON \
    -DTWINDLE_BUILD_GUI=OFF -DTWINDLE_BUILD_BENCH=OFF >/dev/null
fi
nice -n 10 cmake --build build-fuzz --target "$target" -j"$jobs"

seed_build=build
if [ ! -f $seed_build/CMakeCache.txt ]; then
  seed_build=build-fuzz-seeds
  [ -f $seed_build/CMakeCache.txt ] ||
    cmake -S . -B $seed_build -DCMAKE_BUILD_TYPE=Release -DTWINDLE_BUILD_GUI=OFF -DTWINDLE_BUILD_BENCH=OFF >/dev/null
fi
nice -n 10 cmake --build $seed_build --target make_seed_corpus -j"$jobs"
seeds=build-fuzz/seeds
[ -d "$seeds" ] || ./$seed_build/fuzz/make_seed_corpus "$seeds"

corpus=build-fuzz/corpus/$target
artifacts=build-fuzz/artifacts/$target
mkdir -p "$corpus" "$artifacts"
inputs=("$corpus")
for dir in "$seeds/$target" "fuzz/corpus/$target" "fuzz/regressions/$target"; do
  [ -d "$dir" ] && inputs+=("$dir")
done

# Raw frames of the seeds reach a few megabytes of decoded samples; the library's
# own limit keeps crafted sizes far below the RSS limit.
nice -n 10 "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
  -max_len=1048576 -print_final_stats=1 -artifact_prefix="$root/$artifacts/" "$@" "${inputs[@]}"
