#!/usr/bin/env bash
# Builds the four shipped targets and packs them into one zip: build/bufkit-<version>.zip,
# holding linux-x86_64/, linux-i386/, windows-x64/ and windows-x86/ (each an installed
# tree: library, console, CMake package, pkg-config file), plus the header, the docs and
# the license at the top.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(bufkit VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="bufkit-$version"
stage_dir="build/package/$name"
rm -rf build/package
mkdir -p "$stage_dir"

for target in release:linux-x86_64 linux-i386:linux-i386 windows-x64:windows-x64 windows-x86:windows-x86; do
  preset=${target%%:*}
  platform=${target##*:}
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target bufkit bufkit-console
  cmake --install "build/$preset" --prefix "$stage_dir/$platform" >/dev/null
done

mkdir -p "$stage_dir/include" "$stage_dir/docs"
cp include/bufkit.h include/bufkit_exports.inc "$stage_dir/include/"
cp docs/api.md docs/hosts.md "$stage_dir/docs/"
cp README.md LICENSE "$stage_dir/"
(cd build/package && cmake -E tar cf "../$name.zip" --format=zip "$name")
echo "build/$name.zip"
