#!/usr/bin/env bash
# Every benchmark behind a target, one group after another, each held to the cores its target
# names, in rounds (each benchmark of a group once a round, in order, so that the benchmarks
# behind a figure run next to each other in every round), into one folder: Google Benchmark's
# report of every run (.txt), each group's figures and its targets with their verdicts (.err),
# and summary.txt with all of them and the load average around each group. Then the CPU time
# of a render and of its frames alone, and each --quality's size, encoding time and SSIM.
# BENCHMARKS.md is read off it.
# Run it on a quiet machine with the default preset built; about twenty minutes.
# Usage: bench/quiet_run.sh OUT_DIR
set -euo pipefail
out=${1:?usage: bench/quiet_run.sh OUT_DIR}
mkdir -p "$out"
bench=build/default/bin/spring_bench
host=build/default/bin/springhost
scratch=$(mktemp -d /tmp/spring-quiet-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

summary="$out/summary.txt"
{
  echo "quiet run of $(git rev-parse --short HEAD 2>/dev/null || echo '?') on $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
} > "$summary"
load() { echo "$(cut -d' ' -f1-3 /proc/loadavg)"; }
# A group: its benchmarks pinned as given, in rounds; its figures and targets into the summary.
group() {
  local name=$1 pin=$2 rounds=$3
  shift 3
  local before
  before=$(load)
  taskset -c "$pin" "$bench" --rounds="$rounds" "$@" > "$out/$name.txt" 2> "$out/$name.err"
  {
    echo
    echo "$name: cores $pin, $rounds rounds; load average before $before, after $(load)"
    sed -n '/^Figures/,$p' "$out/$name.err" | grep -v '^Targets\|^the benchmarks\|^of them' || true
  } >> "$summary"
}

all=0-$(($(nproc) - 1))
group model 5 9 --benchmark_filter='ballStep|floor/flat|framePhysics|^frame|drawing|scale|convert|swap'
group bake 2,3 7 --benchmark_filter='^bake|^rebake/'
# The memory a long shot's background run takes: each run in a process of its own.
for i in 1 2 3; do
  group "rebake_memory_$i" 2,3 1 --benchmark_filter='rebakeMemory' --benchmark_min_warmup_time=0
done
group render_five_cores 0-4 9 --benchmark_filter='^render/|x264Alone|encoderFloor'
group render_two_cores 0,1 9 --benchmark_filter='^render/|x264Alone|encoderFloor'
group render_1080 "$all" 7 --benchmark_filter='render1080'
group looks "$all" 7 --benchmark_filter='renderLook'
group wedge "$all" 5 --benchmark_filter='wedge' --benchmark_min_warmup_time=0

# CPU time: the 300 frames alone (a contact sheet) and the default render, on five cores and two.
for i in 1 2 3; do
  for cores in 0-4 0,1; do
    for what in sheet.png shot.mp4; do
      taskset -c "$cores" /usr/bin/time -f "${what%.*} on cores $cores: %e s, %U s user, %S s system" \
        "$host" render --out "$scratch/$what" 2>&1 >/dev/null | grep -v '^springhost' >> "$out/cpu.txt"
    done
  done
done

# Each --quality at 960x540 (size, time, SSIM against x264's slowest preset), and x264 alone on
# the 1080p shot's frames with each quality's preset and constant quality, all cores.
bench/video_quality.sh "$host" > "$out/quality.txt"
"$host" render --size 1080p --out "$scratch/frames/" 2>/dev/null
ffmpeg -v error -i "$scratch/frames/frame_%05d.png" -pix_fmt yuv420p -f rawvideo "$scratch/shot1080.yuv"
rm -rf "$scratch/frames"
for i in 1 2 3; do
  for setting in "draft superfast 23" "normal veryfast 18" "high medium 18"; do
    set -- $setting
    /usr/bin/time -f "x264 alone, 1080p, $1 ($2, crf $3): %e s, %U s user, %S s system" \
      ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 60 -i "$scratch/shot1080.yuv" \
      -c:v libx264 -preset "$2" -pix_fmt yuv420p -crf "$3" -f mp4 "$scratch/q.mp4" 2>> "$out/quality1080.txt"
    echo "  $(stat -c %s "$scratch/q.mp4") bytes" >> "$out/quality1080.txt"
  done
done
echo >> "$summary"
echo "end: load average $(load)" >> "$summary"
