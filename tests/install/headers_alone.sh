#!/bin/sh
# Each installed header compiles as the only include of a unit, with only
# the installed tree on the include path.
# usage: headers_alone.sh CXX PREFIX WORKDIR
set -e
cxx=$1 prefix=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
inc="$prefix/include"
headers=$(cd "$inc" && find hatchwork -name '*.h' | sort)
[ -n "$headers" ] || { echo "no headers installed under $inc"; exit 1; }
failed=0
for h in $headers; do
  unit="$work/$(echo "$h" | tr '/.' '__').cpp"
  printf '#include "%s"\n#include "%s"\n' "$h" "$h" > "$unit"
  "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$inc" -I"$inc/hatchwork" "$unit" \
    || { echo "FAILED: $h"; failed=1; }
done
[ $failed -eq 0 ] && echo "$(echo "$headers" | wc -l) headers compile on their own"
exit $failed
