#!/usr/bin/env bash
# Builds the xmlparse tool and its man page and prints the tree of the bundled example document.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The man page target exists where help2man was found (scripts/packages.txt lists it).
targets=(xmlparse)
if command -v help2man >/dev/null 2>&1; then
  targets+=(xmlparse-man)
fi
cmake --build build --target "${targets[@]}"
# The README calls the tool by its name: it is found on PATH once the build folder is put there.
export PATH="$root/build/Tools/xmlparse:$PATH"
echo
echo "\$ xmlparse tree examples/catalog.xml"
xmlparse tree examples/catalog.xml
echo
echo "xmlparse is $root/build/Tools/xmlparse/xmlparse; to call it by name, as the README does:"
echo "  export PATH=\"$root/build/Tools/xmlparse:\$PATH\""
if [ -f build/Tools/xmlparse/xmlparse.1 ]; then
  echo "Its man page: man $root/build/Tools/xmlparse/xmlparse.1"
fi
