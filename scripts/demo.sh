#!/usr/bin/env bash
# Builds the xmlparse tool and prints the tree of the bundled example document.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target xmlparse
echo
echo "\$ xmlparse tree examples/catalog.xml"
./build/Tools/xmlparse/xmlparse tree examples/catalog.xml
