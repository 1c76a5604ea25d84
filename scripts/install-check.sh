#!/usr/bin/env bash
# Installs a build into a temporary prefix and builds the consumer project
# (Runtime/XmlParser/Tests/Module/Consumer) against it twice, through the CMake package and through
# pkg-config, then runs both programs. The installed tree is moved once before use, so both ways
# must find it from where it lies. Exits non-zero on the first failure.
#   bash scripts/install-check.sh <build-dir>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: bash scripts/install-check.sh <build-dir>" >&2; exit 2; }
build="$(cd "$1" && pwd)"
consumer="$root/Runtime/XmlParser/Tests/Module/Consumer"

work="$(mktemp -d "${TMPDIR:-/tmp}/xmlparser-install-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT

say() { echo "install-check: $*"; }
fail() { echo "install-check: FAILED: $*" >&2; exit 1; }
# Runs a command quietly; shows its output when it fails.
quiet() {
  local log="$work/step.log"
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

# A sanitizer build installs libraries that need the sanitizer runtime in every program using them.
flags=()
if grep -q '^XMLPARSER_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  flags=(-fsanitize=address,undefined -fno-omit-frame-pointer)
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

say "building the installed targets in $build"
targets=(Core XmlParser)
if cmake --build "$build" --target help 2>/dev/null | grep -q '^xmlparse:'; then
  targets+=(xmlparse)
  cmake --build "$build" --target help 2>/dev/null | grep -q '^xmlparse-man:' && targets+=(xmlparse-man)
fi
quiet cmake --build "$build" --target "${targets[@]}"

say "installing into a temporary prefix"
quiet cmake --install "$build" --prefix "$work/stage"
mv "$work/stage" "$work/prefix"
prefix="$work/prefix"

pcfile="$(find "$prefix" -name xmlparser.pc -path '*/pkgconfig/*' | head -n 1)"
[ -n "$pcfile" ] || fail "no xmlparser.pc installed"
libdir="$(dirname "$(dirname "$pcfile")")"
[ -f "$prefix/include/XmlParser/XmlParser.h" ] || fail "include/XmlParser/XmlParser.h missing"
[ -f "$prefix/include/XmlParser/Core/CoreMinimal.h" ] || fail "include/XmlParser/Core/CoreMinimal.h missing"
[ -f "$libdir/cmake/XmlParser/XmlParserConfig.cmake" ] || fail "CMake package missing"
[ -f "$libdir/cmake/XmlParser/XmlParserConfigVersion.cmake" ] || fail "CMake package version file missing"
for lib in XmlParser Core; do
  [ -L "$libdir/lib$lib.so" ] || fail "lib$lib.so (development link) missing"
  soname="$(readelf -d "$libdir/lib$lib.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')"
  [ "$soname" = "lib$lib.so.${version%%.*}" ] || fail "lib$lib.so has SONAME '$soname'"
  [ -e "$libdir/$soname" ] || fail "$soname missing"
done
if [[ " ${targets[*]} " == *" xmlparse "* ]]; then
  [ -x "$prefix/bin/xmlparse" ] || fail "bin/xmlparse missing"
  "$prefix/bin/xmlparse" --version >/dev/null || fail "the installed xmlparse does not run"
  if command -v help2man >/dev/null; then
    [ -f "$prefix/share/man/man1/xmlparse.1" ] || fail "share/man/man1/xmlparse.1 missing"
  fi
fi

# Both programs must resolve the libraries from the prefix, not from the build tree.
check_resolves_to_prefix() {
  local program="$1" lib
  for lib in libXmlParser.so libCore.so; do
    ldd "$program" | grep -F "$lib" | grep -qF "$prefix/" || fail "$(basename "$program") does not load $lib from the prefix"
  done
}

say "building the consumer with find_package(XmlParser)"
quiet cmake -S "$consumer" -B "$work/consumer-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="${flags[*]:-}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]:-}"
quiet cmake --build "$work/consumer-cmake"
check_resolves_to_prefix "$work/consumer-cmake/xmlparser-consumer"
"$work/consumer-cmake/xmlparser-consumer" || fail "the CMake-built consumer failed"

say "building the consumer with pkg-config xmlparser"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion xmlparser)" = "$version" ] || fail "pkg-config reports version '$(pkg-config --modversion xmlparser)'"
read -r -a pc_flags <<<"$(pkg-config --cflags --libs xmlparser)"
quiet c++ -std=c++20 "${flags[@]}" "$consumer/Consumer.cpp" -o "$work/consumer-pkgconfig" "${pc_flags[@]}" \
  -Wl,-rpath,"$(pkg-config --variable=libdir xmlparser)"
check_resolves_to_prefix "$work/consumer-pkgconfig"
"$work/consumer-pkgconfig" || fail "the pkg-config-built consumer failed"

say "passed"
