#!/usr/bin/env bash
# Sets up and builds gorx, then reconstructs the bundled example script. The set-up's output
# goes to a log file, shown only when the set-up fails, so that the result is what one sees.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/setup.log
echo "== setting up and building gorx (output in $log)"
if ! scripts/setup.sh >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "== the set-up failed; its whole output is in $log" >&2
  exit 1
fi
example=${1:-examples/interpolation_n4.txt}
echo "== $example: reconstructed magnitudes at the evaluation nodes (progress on stderr in build/demo.log)"
build/gorx-reconstruct < "$example" 2> build/demo.log
