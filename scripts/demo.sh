#!/usr/bin/env bash
# Sets up and builds gorx, then reconstructs the bundled example script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
example=${1:-examples/interpolation_n4.txt}
echo "== $example: reconstructed magnitudes at the evaluation nodes (progress on stderr in demo.log)"
build/gorx-reconstruct < "$example" 2> build/demo.log
