#!/usr/bin/env bash
# Each --quality of springhost's MP4 against x264's slowest preset (placebo) on the default
# shot: file size, encoding time of the whole render, and SSIM (ffmpeg's ssim filter). The
# reference is encoded from the very frames the host renders, converted by ffmpeg itself.
# Usage: bench/video_quality.sh [path/to/springhost]
set -euo pipefail
host=${1:-build/default/bin/springhost}
dir=$(mktemp -d /tmp/spring-quality-XXXXXX)
trap 'rm -rf "$dir"' EXIT

"$host" render --out "$dir/frames/" 2>/dev/null
ffmpeg -v error -i "$dir/frames/frame_%05d.png" -vf vflip -pix_fmt bgra -f rawvideo "$dir/shot.bgra"
ffmpeg -v error -f rawvideo -pix_fmt bgra -s 960x540 -r 60 -i "$dir/shot.bgra" -vf vflip \
  -c:v libx264 -preset placebo -pix_fmt yuv420p -crf 18 -f mp4 "$dir/placebo.mp4"
printf '%-8s %10s %8s %s\n' quality bytes ms SSIM
for quality in draft normal high; do
  start=$(date +%s%N)
  "$host" render --quality "$quality" --out "$dir/$quality.mp4" 2>/dev/null
  end=$(date +%s%N)
  ssim=$(ffmpeg -i "$dir/$quality.mp4" -i "$dir/placebo.mp4" -lavfi ssim -f null - 2>&1 | grep -o 'All:[0-9.]*')
  printf '%-8s %10s %8s %s\n' "$quality" "$(stat -c %s "$dir/$quality.mp4")" $(((end - start) / 1000000)) "${ssim#All:}"
done
