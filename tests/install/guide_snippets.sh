#!/bin/sh
# Every ```cpp block of the door author's guide is a whole unit that
# compiles against the installed headers.
# usage: guide_snippets.sh CXX PREFIX GUIDE WORKDIR
set -e
cxx=$1 prefix=$2 guide=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
awk -v dir="$work" '
  /^```cpp[ \t]*$/ { n++; file = sprintf("%s/snippet%02d.cpp", dir, n); printf "#line %d \"%s\"\n", NR + 1, FILENAME > file; inside = 1; next }
  /^```/ && inside { inside = 0; close(file); next }
  inside { print > file }
' "$guide"
units=$(ls "$work"/snippet*.cpp 2>/dev/null || true)
[ -n "$units" ] || { echo "no cpp blocks in $guide"; exit 1; }
inc="$prefix/include"
failed=0
for unit in $units; do
  "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$inc" -I"$inc/hatchwork" "$unit" \
    || { echo "FAILED: $unit"; failed=1; }
done
[ $failed -eq 0 ] && echo "$(echo "$units" | wc -w) snippets compile"
exit $failed
