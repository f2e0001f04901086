#!/bin/sh
# Builds in a CMake build folder, configuring it first only when it is new:
# later builds let CMake configure again by itself when a build file changes.
#
#   [TARGET=name] tools/build.sh BUILD_DIR [CMAKE_OPTION...]
#   SOURCE=tests/fuzz COMPILER=clang++-14 COMPILER_PACKAGE=clang-14 tools/build.sh ...
#
# What is missing is decided by what the build finds: the commands cmake and
# the compiler by themselves, libraries and test tools by CMake's find_package
# and find_program (cmake/MissingPackages.cmake). tools/install_packages.sh
# installs what is missing, or names it where it cannot.
set -eu
cd "$(dirname "$0")/.."
dir=$1
shift
source=${SOURCE:-.}
compiler=${COMPILER:-${CXX:-g++}}
compiler_package=${COMPILER_PACKAGE:-g++}

# The inner make runs without the settings of a make that called this, which
# would make it print every folder it enters.
build() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
    cmake --build "$dir" ${TARGET:+--target "$TARGET"} -j "$(nproc 2>/dev/null || echo 2)"
}

# A build file changed since the last build may need what is not there yet:
# CMake's own new configuring then leaves the list of it.
if [ -f "$dir/Makefile" ] && [ ! -f "$dir/missing-packages" ]; then
  build && exit 0
  [ -f "$dir/missing-packages" ] || exit 1
fi

missing=""
command -v cmake >/dev/null 2>&1 || missing="cmake CMake"
if ! command -v "$compiler" >/dev/null 2>&1; then
  missing="${missing:+$missing
}$compiler_package the C++ compiler $compiler"
fi
[ -z "$missing" ] || printf '%s\n' "$missing" | tools/install_packages.sh

mkdir -p "$dir"
configure() { cmake -S "$source" -B "$dir" "$@" >"$dir/configure.log" 2>&1; }
if ! configure "$@"; then
  [ -f "$dir/missing-packages" ] && tools/install_packages.sh <"$dir/missing-packages"
  if [ ! -f "$dir/missing-packages" ] || ! configure "$@"; then
    cat "$dir/configure.log" >&2
    exit 1
  fi
fi
build
