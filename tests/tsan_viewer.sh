#!/bin/sh
# The viewer's background re-bake under ThreadSanitizer: a springhost and a plug-in of the tsan
# preset driven under Xvfb as a user drives them, only faster: sliders dragged, controls keyed
# and their keys dropped at frames stepped to, a value typed that init reads (the whole shot
# from init), the playhead moved by the keys, every change starting a re-bake while the last
# one still runs. Fails on any race ThreadSanitizer reports, on a viewer that does not quit,
# or when no change reached the shot.
#
#   tsan_viewer.sh BUILD_DIR [ROUNDS]
set -eu

bin=$(cd "$1/bin" && pwd)
rounds=${2:-8}
for tool in xvfb-run xdotool; do
    command -v "$tool" > /dev/null || { echo "tsan_viewer.sh: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/drive.sh" << 'EOF'
#!/bin/sh
# What the viewer's sanitizer says goes to view.err; the copied render command to copied.txt.
TSAN_OPTIONS="halt_on_error=0 report_signal_unsafe=0 history_size=4" "$1" view --frames 240 --size 1280x720 \
    > copied.txt 2> view.err &
view=$!
xdotool search --sync --name springhost > /dev/null
sleep 3
row() { echo $((44 + 23 * ($1 % 19))); }
round=0
while [ "$round" -lt "$2" ]; do
    # A slider dragged across its range, a few steps a drag.
    y=$(row $((round * 7)))
    xdotool mousemove 100 "$y" mousedown 1
    for x in 130 160 190 220 250 265; do xdotool mousemove "$x" "$y"; done
    xdotool mouseup 1
    # Keys of another control set at frames stepped to, and one dropped.
    y=$(row $((round * 7 + 3)))
    xdotool mousemove 700 100 key Right Right Right mousemove 46 "$y" click 1
    xdotool mousemove 700 100 key End mousemove 46 "$y" click 1
    xdotool mousemove 700 100 key Home mousemove 69 "$y" click 1
    # A value that init reads, typed: the whole shot anew from init.
    xdotool mousemove 175 343 keydown ctrl click 1 keyup ctrl
    xdotool key ctrl+a type "$((5 + round % 7))"
    xdotool key Return
    xdotool mousemove 700 100 key space Left Right space
    round=$((round + 1))
done
sleep 3
xdotool mousemove 1075 643 click 1
sleep 1
xdotool mousemove 700 100 key Escape
for second in $(seq 1 120); do kill -0 $view 2> /dev/null || break; sleep 1; done
if kill -0 $view 2> /dev/null; then kill $view; echo "the viewer did not quit on Esc" >&2; exit 1; fi
wait $view
EOF

cd "$work"
status=0
xvfb-run -a -s "-screen 0 1280x720x24" sh drive.sh "$bin/springhost" "$rounds" || status=$?
races=$(grep -c "WARNING: ThreadSanitizer" view.err || true)
if [ "$status" -ne 0 ] || [ "$races" -ne 0 ]; then
    echo "tsan_viewer.sh: the viewer ended with status $status, ThreadSanitizer reported $races races" >&2
    cat view.err >&2
    exit 1
fi
grep -q -- "--set" copied.txt || { echo "tsan_viewer.sh: no change reached the shot: '$(cat copied.txt)'" >&2; exit 1; }
echo "tsan_viewer.sh: $rounds rounds of changes, no race reported; the shot ended as: $(cat copied.txt)"
