#!/usr/bin/env bash
# Installs, with apt, whatever this project needs that a fresh Debian 12 machine lacks.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libbenchmark-dev
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libpng-dev zlib1g-dev libglfw3-dev libimgui-dev libstb-dev libcli11-dev nlohmann-json3-dev
  libtinygltf-dev libassimp-dev
  libfreetype-dev fonts-dejavu-core libxxhash-dev
  ffmpeg libswscale-dev libyuv-dev libfmt-dev xvfb xauth xdotool
  parallel
  # A wedge's farm test starts a Slurm of its own from these; their services need not run.
  slurmctld slurmd slurm-client munge
  clang libclang-rt-14-dev
  # The Python module (`import spring`), its tests, its example's plot and pip's install of it.
  python3-dev pybind11-dev python3-numpy python3-pytest python3-pil python3-matplotlib
  python3-setuptools python3-wheel python3-pip python3-venv
  # The review page's tests, and the .usda's (tinyusdz's WebAssembly runs in a browser only),
  # run Debian's chromium headless, driven by playwright-core.
  chromium
  # Directing: a real scene's mesh to collide with, and an oracle of its own for the tests (a
  # level set of the mesh, built by OpenVDB).
  assimp-testmodels python3-openvdb
)

# The tests' node tools (the glTF validator, three.js, tinyusdz, playwright-core) come from
# npm, below. A node that came with its own npm is kept as it is.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Another apt or dpkg at work (an unattended upgrade, a second set-up) holds the lock: wait
  # for it rather than fail.
  wait_for_lock=(-o DPkg::Lock::Timeout=600)
  $sudo apt-get "${wait_for_lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The node tools at the versions tests/node/package-lock.json pins, into tests/node/node_modules,
# once: the lock file installed is kept beside them, and a set-up that finds it unchanged
# reaches no registry. The build copies three.js from there into the review page.
node_tools="$(cd "$(dirname "$0")/.." && pwd)/tests/node"
if ! cmp -s "$node_tools/package-lock.json" "$node_tools/node_modules/.installed-lock.json"; then
  echo "installing the node tools: npm ci --prefix tests/node" >&2
  npm ci --no-audit --no-fund --loglevel=error --prefix "$node_tools"
  cp "$node_tools/package-lock.json" "$node_tools/node_modules/.installed-lock.json"
fi
