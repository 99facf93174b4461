#!/usr/bin/env bash
# Draws docs/architecture.svg from the CMake targets: each library target a box, each link an
# arrow from the target to what it links (the direction the calls go). Needs Graphviz's dot
# (Debian's graphviz), which the build itself does not.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cat > "$build/CMakeGraphVizOptions.cmake" <<'OPTIONS'
set(GRAPHVIZ_GRAPH_NAME "springhost")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "spring_options;host_all")
OPTIONS
cmake -S . -B "$build" -DSPRING_BUILD_TESTS=OFF -DSPRING_BUILD_BENCH=OFF --graphviz="$build/targets.dot" >/dev/null
# Top to bottom: the commands above, the interface at the foot.
sed -i 's/^digraph "springhost" {/digraph "springhost" {\n  rankdir=TB; node [fontname="Helvetica", fontsize=11]; edge [arrowsize=0.6];/' "$build/targets.dot"
dot -Tsvg "$build/targets.dot" -o docs/architecture.svg
dot -Tpng -Gdpi=72 "$build/targets.dot" -o docs/architecture.png
echo "docs/architecture.svg"
