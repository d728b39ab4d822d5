#!/bin/sh
# Each installed header compiles as the only include of a unit (included
# twice, for its guard), with only the installed tree on the include path.
# usage: headers_alone.sh CXX PREFIX WORKDIR
set -e
cxx=$1 prefix=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
inc="$prefix/include"
headers=$(cd "$inc" && find hatchwork -name '*.h' | sort)
[ -n "$headers" ] || { echo "no headers installed under $inc"; exit 1; }
for h in $headers; do
  printf '#include "%s"\n#include "%s"\n' "$h" "$h" > "$work/$(echo "$h" | tr '/.' '__').cpp"
done
# shellcheck disable=SC2016
ls "$work"/*.cpp | xargs -P 4 -n 1 sh -c \
  '"$0" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$1" -I"$1/hatchwork" "$2" || { echo "FAILED: $2"; exit 255; }' \
  "$cxx" "$inc"
echo "$(echo "$headers" | wc -l) headers compile on their own"
