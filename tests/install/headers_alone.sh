#!/bin/sh
# Each installed header compiles as the only include of a unit (included
# twice, for its guard), with only the installed include directory on the
# include path and by its <hatchwork/...> name. Nothing else is installed
# there, no installed header reaches another by a tree name, and a tree
# name does not reach one.
# usage: headers_alone.sh CXX PREFIX WORKDIR
set -e
cxx=$1 prefix=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
inc="$prefix/include"
fail() { echo "FAILED: $*"; exit 1; }
for entry in "$inc"/* "$inc"/.[!.]*; do
  [ -e "$entry" ] && [ "$entry" != "$inc/hatchwork" ] && fail "beside hatchwork/ in $inc: $entry"
done
headers=$(cd "$inc" && find hatchwork -name '*.h' | sort)
[ -n "$headers" ] || fail "no headers installed under $inc"
quoted=$(grep -rn --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$inc/hatchwork" || true)
[ -z "$quoted" ] || fail "installed headers include by a tree name:
$quoted"
for h in $headers; do
  printf '#include <%s>\n#include <%s>\n' "$h" "$h" > "$work/$(echo "$h" | tr '/.' '__').cpp"
done
# shellcheck disable=SC2016
ls "$work"/*.cpp | xargs -P 4 -n 1 sh -c \
  '"$0" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$1" "$2" || { echo "FAILED: $2"; exit 255; }' \
  "$cxx" "$inc"
echo "$(echo "$headers" | wc -l) headers compile on their own"
# The tree's own names are not include names of a door.
[ -f "$inc/hatchwork/framework/output.h" ] || fail "no framework/output.h to try the tree name on"
for form in '<framework/output.h>' '"framework/output.h"' '<output.h>'; do
  printf '#include %s\n' "$form" > "$work/tree_name.cpp"
  ! (cd "$work" && "$cxx" -std=c++20 -fsyntax-only -I"$inc" tree_name.cpp 2> /dev/null) \
    || fail "#include $form reaches an installed header"
done
# The framework's own wiring stays inside.
internals=$(grep -rlE --include='*.h' 'Trap[A-Za-z]*Error|WithOutputTrap|RegisterFrameworkEventHandlers|framework/internal\.h' "$inc/hatchwork" || true)
[ -z "$internals" ] || fail "installed headers show the framework's internals: $internals"
