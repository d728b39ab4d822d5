#!/bin/sh
# The third door, built out of tree from the development install only,
# with warnings as errors and its own whole-call tests; then a real call of
# the built door over a pty.
# usage: lastcallers_out_of_tree.sh CMAKE GENERATOR CXX PREFIX SOURCE WORKDIR CALL_TESTS [CXXFLAGS [LDFLAGS]]
set -e
cmake=$1 generator=$2 cxx=$3 prefix=$4 source=$5 work=$6 call_tests=$7 extra=$8 extra_link=$9
rm -rf "$work" && mkdir -p "$work"
unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH
dir=$work/build
"$cmake" -S "$source" -B "$dir" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $extra" -DCMAKE_EXE_LINKER_FLAGS="$extra_link" \
  -DCMAKE_PREFIX_PATH="$prefix" > "$dir.log" 2>&1 \
  && "$cmake" --build "$dir" -j 2 >> "$dir.log" 2>&1 \
  || { cat "$dir.log"; echo "FAILED: building in $dir"; exit 1; }
grep -q "Hatchwork_DIR:PATH=$prefix/" "$dir/CMakeCache.txt" \
  || { echo "FAILED: Hatchwork was not found in $prefix"; exit 1; }
"$dir/lastcallers_tests" || { echo "FAILED: the door's own tests"; exit 1; }
LASTCALLERS_PROGRAM="$dir/lastcallers" LASTCALLERS_SCREEN="$source/lastcall.ans" "$call_tests"
