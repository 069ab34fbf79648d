#!/usr/bin/env bash
# Builds both tools (without the test suite, so cmake and g++ are all it
# needs) and runs them on the sample firmware and patches of this folder, in
# a temporary folder (tervik looks for patches beside itself).
# Usage: examples/run-sample.sh [more cmake options for the configure step]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-sample"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$build" -j2 --target tervik durnel >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/checker/tervik" "$build/converter/durnel" "$root"/examples/*.vkp "$root/examples/sample.ssw" "$work/"
cd "$work"
echo "=== tervik sample.ssw (every patch in tervik's folder)"
./tervik sample.ssw </dev/null
echo "=== tervik sample.ssw examples/ (every patch in the folder given)"
(cd "$root" && "$build/checker/tervik" examples/sample.ssw examples/ </dev/null)
echo "=== tervik -f sample.ssw old-model.vkp (one patch, full report)"
./tervik -f sample.ssw old-model.vkp </dev/null
echo "=== tervik -c sample.ssw"
./tervik -c sample.ssw </dev/null
mv sample.raw sample-tervik.raw
echo "=== durnel sample.ssw"
./durnel sample.ssw </dev/null
if cmp -s sample.raw sample-tervik.raw; then
  echo "=== both RAW images are the same $(stat -c %s sample.raw) bytes"
else
  echo "=== the RAW images differ"; exit 1
fi
