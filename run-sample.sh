#!/usr/bin/env bash
# Builds kovrant and converts the bundled sample picture to out/sample.gif.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/needpackages.sh
needpackages "${buildpackages[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target kovrant
mkdir -p out
cp examples/sample.tmp out/sample.tmp
cd out
../build/kovrant sample
echo "Wrote out/sample.gif"
