#!/bin/sh
# Every ```cpp block of the door author's guide is a whole unit that
# compiles against the installed headers; its ```cmake block, as copied,
# builds a small door and its tests against the same install and the tests
# pass.
# usage: guide_snippets.sh CXX PREFIX GUIDE WORKDIR CMAKE GENERATOR [CXXFLAGS [LDFLAGS]]
set -e
cxx=$1 prefix=$2 guide=$3 work=$4 cmake=$5 generator=$6 extra=$7 extra_link=$8
rm -rf "$work" && mkdir -p "$work"
awk -v dir="$work" '
  /^```cpp[ \t]*$/ { n++; file = sprintf("%s/snippet%02d.cpp", dir, n); printf "#line %d \"%s\"\n", NR + 1, FILENAME > file; inside = 1; next }
  /^```cmake[ \t]*$/ { m++; file = sprintf("%s/cmake%02d/CMakeLists.txt", dir, m); system("mkdir -p " dir "/cmake" sprintf("%02d", m)); inside = 1; next }
  /^```/ && inside { inside = 0; close(file); next }
  inside { print > file }
' "$guide"
units=$(ls "$work"/snippet*.cpp 2>/dev/null || true)
[ -n "$units" ] || { echo "no cpp blocks in $guide"; exit 1; }
inc="$prefix/include"
failed=0
for unit in $units; do
  "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$inc" "$unit" \
    || { echo "FAILED: $unit"; failed=1; }
done
[ $failed -eq 0 ] && echo "$(echo "$units" | wc -w) snippets compile"

# The door the CMake block names: a library, its program and its tests.
projects=$(ls -d "$work"/cmake*/ 2>/dev/null || true)
[ -n "$projects" ] || { echo "no cmake block in $guide"; exit 1; }
unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH
for project in $projects; do
  cat > "$project/mydoor.cpp" <<'CPP'
#include <string>

#include <hatchwork/hatchwork.h>

std::string Greeting(const std::string& name) { return "Hello, " + hatchwork::Trim(name) + "!"; }
CPP
  cat > "$project/main.cpp" <<'CPP'
#include <cstdio>
#include <string>

std::string Greeting(const std::string& name);

int main() { return std::puts(Greeting(" Jane ").c_str()) < 0; }
CPP
  cat > "$project/mydoor_test.cpp" <<'CPP'
#include <gtest/gtest.h>

#include <string>

#include <hatchwork/testing.h>

std::string Greeting(const std::string& name);

TEST(MyDoor, GreetsByTheTrimmedName) {
  EXPECT_EQ(Greeting(" JANE ROE  "), "Hello, JANE ROE!");
  EXPECT_NE(hatchwork::testing::SampleDoorSys("JANE ROE").find("JANE ROE"), std::string::npos);
}
CPP
  # Neither a C++ standard nor GoogleTest is asked for here: the package
  # brings both.
  "$cmake" -S "$project" -B "$project/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $extra" -DCMAKE_EXE_LINKER_FLAGS="$extra_link" \
    -DCMAKE_PREFIX_PATH="$prefix" > "$project/build.log" 2>&1 \
    && "$cmake" --build "$project/build" -j 2 >> "$project/build.log" 2>&1 \
    || { cat "$project/build.log"; echo "FAILED: the guide's CMake block in $project"; exit 1; }
  grep -q "Hatchwork_DIR:PATH=$prefix/" "$project/build/CMakeCache.txt" \
    || { echo "FAILED: Hatchwork was not found in $prefix"; exit 1; }
  [ "$("$project/build/mydoor")" = "Hello, Jane!" ] || { echo "FAILED: the guide's door in $project"; exit 1; }
  "$project/build/mydoor_tests" || { echo "FAILED: the guide's door's tests in $project"; exit 1; }
done
exit $failed
