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
  # The .usda's tests read it with tinyusdz, whose WebAssembly runs in a browser only.
  chromium
  # Directing: a real scene's mesh to collide with, and an oracle of its own for the tests (a
  # level set of the mesh, built by OpenVDB).
  assimp-testmodels python3-openvdb
)

# The glTF tests run the Khronos validator and three.js under node; npm installs them into the
# build (tests/gltf/package-lock.json). A node that came with its own npm is kept as it is.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Another apt or dpkg at work (an unattended upgrade, a second set-up) holds the lock: wait
# for it rather than fail.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${wait_for_lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
