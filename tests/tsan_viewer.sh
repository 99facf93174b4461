#!/bin/sh
# The viewer's background re-bake under ThreadSanitizer: a springhost and a plug-in of the tsan
# preset driven under Xvfb as a user drives them, only faster: sliders dragged, controls keyed
# at frames stepped to and their keys deleted, every control keyed at once, edits undone and
# redone, a value typed that init reads (the whole shot from init), the playhead moved; every
# change starting a re-bake while the last one still runs. The window's report
# (SPRINGHOST_VIEW_REPORT) says where its parts lie. Fails on any race ThreadSanitizer
# reports, on a viewer that does not quit, or when no change reached the shot.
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
export SPRINGHOST_VIEW_REPORT=r.json
# What the viewer's sanitizer says goes to view.err; the copied render command to copied.txt.
TSAN_OPTIONS="halt_on_error=0 report_signal_unsafe=0 history_size=4" "$1" view --frames 240 --size 1280x720 \
    > copied.txt 2> view.err &
view=$!
xdotool search --sync --name springhost > /dev/null
for i in $(seq 1 300); do grep -q '"ruler"' r.json 2> /dev/null && break; sleep 0.1; done
sleep 1
box() { awk -v n="\"$1\": [" 'index($0, n) { s = substr($0, index($0, "[") + 1); gsub(/[],]/, " ", s); print s }' r.json; }
at() { set -- $(box "$1") "$2" "$3"; awk -v x="$1" -v y="$2" -v w="$3" -v h="$4" -v fx="$5" -v fy="$6" 'BEGIN { print int(x + fx * w), int(y + fy * h) }'; }
press() { xdotool mousemove $(at picture 0.5 0.5) key "$@"; }
labels="start x|wall x|wall rotate|bounce|back time|end z|wall height"
press space
round=0
while [ "$round" -lt "$2" ]; do
    label=$(echo "$labels" | cut -d'|' -f$((round % 7 + 1)))
    # A slider dragged across its range, a few steps a drag: it is the control picked now.
    xdotool mousemove $(at "slider:$label" 0.1 0.5) mousedown 1
    for f in 0.3 0.5 0.7 0.9; do xdotool mousemove $(at "slider:$label" $f 0.5); done
    xdotool mouseup 1
    # Keyed at frames stepped to, one key deleted, every control keyed, undone and redone.
    press Right Right Right k End k Home Delete
    [ $((round % 3)) -ne 0 ] || press s
    press ctrl+z ctrl+z ctrl+shift+z
    # A value that init reads, typed: the whole shot anew from init.
    xdotool mousemove $(at "slider:velocity z" 0.5 0.5) keydown ctrl click 1 keyup ctrl
    xdotool key ctrl+a type "$((5 + round % 7))"
    xdotool key Return
    press space Left Right space
    round=$((round + 1))
done
sleep 3
xdotool mousemove $(at "button:Copy render command" 0.5 0.5) click 1
sleep 1
press Escape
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
