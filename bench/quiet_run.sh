#!/usr/bin/env bash
# Every benchmark behind a target, one after another, each held to the cores its target names,
# into one folder: Google Benchmark's reports (.txt, every repetition in .json), the ratios and
# their verdicts (.err), the CPU time of the default shot's frames and render, x264 on the
# shot's frames against blank ones, and each --quality's SSIM. BENCHMARKS.md is read off it.
# Run it on a quiet machine with the default preset built; about a quarter of an hour.
# Usage: bench/quiet_run.sh OUT_DIR
set -euo pipefail
out=${1:?usage: bench/quiet_run.sh OUT_DIR}
mkdir -p "$out"
bench=build/default/bin/spring_bench
host=build/default/bin/springhost
scratch=$(mktemp -d /tmp/spring-quiet-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

load() { echo "$1: $(cut -d' ' -f1-3 /proc/loadavg)" >> "$out/load.txt"; }
run() {
  local name=$1
  shift
  "$@" --benchmark_display_aggregates_only=true --benchmark_out="$out/$name.json" > "$out/$name.txt" 2> "$out/$name.err"
}

load start
run model taskset -c 5 "$bench" --benchmark_filter='ballStep|ballForces|floor|frame|drawing|scale' --benchmark_repetitions=9
load model
run bake taskset -c 2,3 "$bench" --benchmark_filter=bake --benchmark_repetitions=9
run bake_one_core taskset -c 2 "$bench" --benchmark_filter=bake --benchmark_repetitions=5
load bake
run render "$bench" --benchmark_filter='render|encoderFloor' --benchmark_repetitions=9
run render_two_cores taskset -c 0,1 "$bench" --benchmark_filter='render|encoderFloor' --benchmark_repetitions=9
load render
run wedge "$bench" --benchmark_filter=wedge --benchmark_repetitions=5 --benchmark_min_warmup_time=0
load wedge

# CPU time: the 300 frames alone (a contact sheet), and the default render, on all cores and two.
for i in 1 2 3; do
  for cores in all two; do
    pin=()
    [ "$cores" = two ] && pin=(taskset -c 0,1)
    for what in sheet.png shot.mp4; do
      "${pin[@]}" /usr/bin/time -f "${what%.*} $cores: %e s, %U s user, %S s system" \
        "$host" render --out "$scratch/$what" 2>&1 >/dev/null | grep -v '^springhost' >> "$out/cpu.txt"
    done
  done
done

# x264 alone on the shot's frames against as many blank ones, YUV 4:2:0 from a file.
"$host" render --out "$scratch/frames/" 2>/dev/null
ffmpeg -v error -i "$scratch/frames/frame_%05d.png" -pix_fmt yuv420p -f rawvideo "$scratch/shot.yuv"
ffmpeg -v error -f lavfi -i color=black:s=960x540:r=60 -frames:v 300 -pix_fmt yuv420p -f rawvideo "$scratch/blank.yuv"
for cores in all two; do
  pin=()
  [ "$cores" = two ] && pin=(taskset -c 0,1)
  for preset in veryfast medium; do
    for i in 1 2 3 4 5; do
      for kind in shot blank; do
        "${pin[@]}" /usr/bin/time -f "$preset $kind $cores: %e s, %U s user, %S s system" \
          ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 960x540 -r 60 -i "$scratch/$kind.yuv" \
          -c:v libx264 -preset "$preset" -crf 18 -f mp4 "$scratch/$kind.mp4" 2>> "$out/blank.txt"
      done
    done
  done
done

bench/video_quality.sh "$host" > "$out/quality.txt"
load end
