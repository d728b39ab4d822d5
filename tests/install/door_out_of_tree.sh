#!/bin/sh
# The second door, built out of tree against the installed framework only:
# once through its CMake package, once through pkg-config, each with
# warnings as errors and its own whole-call tests; then a real call of the
# built door over a pty.
# usage: door_out_of_tree.sh CMAKE GENERATOR CXX PREFIX SOURCE WORKDIR CALL_TESTS [CXXFLAGS [LDFLAGS]]
set -e
cmake=$1 generator=$2 cxx=$3 prefix=$4 source=$5 work=$6 call_tests=$7 extra=$8 extra_link=$9
rm -rf "$work" && mkdir -p "$work"
flags="-Wall -Wextra -Werror $extra"

build() {  # build DIR [cmake options]
  dir=$1; shift
  "$cmake" -S "$source" -B "$dir" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$extra_link" "$@" > "$dir.log" 2>&1 \
    && "$cmake" --build "$dir" -j 2 >> "$dir.log" 2>&1 \
    || { cat "$dir.log"; echo "FAILED: building in $dir"; exit 1; }
  "$dir/oneliners_tests" || { echo "FAILED: the door's own tests in $dir"; exit 1; }
}

# Nothing but the prefix tells where the framework is.
unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH
build "$work/package" -DCMAKE_PREFIX_PATH="$prefix"
grep -q "Hatchwork_DIR:PATH=$prefix/" "$work/package/CMakeCache.txt" \
  || { echo "FAILED: Hatchwork was not found in $prefix"; exit 1; }

pcdir=$(dirname "$(find "$prefix" -name hatchwork.pc | head -n 1)")
PKG_CONFIG_PATH="$pcdir" PKG_CONFIG_LIBDIR="$pcdir" build "$work/pkgconfig" -DONELINERS_PKGCONFIG=ON
grep -q "Hatchwork_DIR" "$work/pkgconfig/CMakeCache.txt" && { echo "FAILED: pkg-config build used the package"; exit 1; }

ONELINERS_PROGRAM="$work/package/oneliners" "$call_tests"
ONELINERS_PROGRAM="$work/pkgconfig/oneliners" "$call_tests" --gtest_filter='*ReadsAndAdds*/Stdio'
