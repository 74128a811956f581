#!/usr/bin/env bash
# Installs what the build needs (Debian packages) and builds gorx in ./build.
# Usage: scripts/setup.sh [extra CMake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make libfftw3-dev libhwy-dev libgtest-dev libbenchmark-dev
          pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib python3-scipy
          python3-healpy doxygen python3-venv python3-pip python3-setuptools python3-wheel
          python3-build libopenmpi-dev openmpi-bin python3-mpi4py)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGORX_BUILD_BENCH=ON "$@" >/dev/null
cmake --build build -j"$jobs"
