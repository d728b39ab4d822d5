#!/bin/sh
# The Debian packages of this build, installed into an empty tree as a
# sysop and a door author get them: with dpkg into a root of its own when
# run as root (their dependencies met by this machine's packages), else
# unpacked with dpkg-deb. Then the libraries' place and debugging
# information, both copyright files against LICENSE, the changelogs,
# tollbooth --check on the example nodes as installed, and the second door
# built against the installed -dev package.
# usage: packages.sh CPACK BUILD SOURCE WORKDIR MULTIARCH READELF CHECK_TESTS CMAKE GENERATOR CXX CALL_TESTS
set -e
cpack=$1 build=$2 source=$3 work=$4 multiarch=$5 readelf=$6 check_tests=$7
shift 7
rm -rf "$work" && mkdir -p "$work/debs" "$work/root"
work=$(cd "$work" && pwd)
root=$work/root
fail() { echo "FAILED: $*"; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs" > "$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; }
door=$(ls "$work"/debs/tollbooth_*.deb) || fail "cpack made no tollbooth package"
dev=$(ls "$work"/debs/libhatchwork-dev_*.deb) || fail "cpack made no libhatchwork-dev package"

if [ "$(id -u)" -eq 0 ]; then
  # dpkg's own database in the tree, with the system's list of installed
  # packages: their files are not in the tree, but the packages' Depends
  # must be met by them. A docs filter in the system's dpkg configuration
  # does not apply to this tree.
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
  dpkg --root="$root" --log=/dev/null --force-script-chrootless --no-triggers --path-include='*' \
    -i "$door" "$dev" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
else
  dpkg-deb -x "$door" "$root" && dpkg-deb -x "$dev" "$root" || fail "dpkg-deb -x"
fi

# Debian's layout: everything of the framework's under the multiarch
# directory, nothing beside it.
libdir=$root/usr/lib/$multiarch
for f in libhatchwork.a pkgconfig/hatchwork.pc pkgconfig/hatchwork-testing.pc cmake/Hatchwork/HatchworkConfig.cmake; do
  [ -f "$libdir/$f" ] || fail "$libdir/$f not installed"
done
others=$(ls "$root/usr/lib" | grep -vx "$multiarch" || true)
[ -z "$others" ] || fail "beside the multiarch directory in /usr/lib: $others"
# The libraries keep their symbols but no debugging information.
for lib in "$libdir"/*.a; do
  "$readelf" -S -W "$lib" > "$work/sections" || fail "readelf $lib"
  grep -q ' \.symtab ' "$work/sections" || fail "$lib has no symbols"
  ! grep -q ' \.debug_' "$work/sections" || fail "$lib keeps its debugging information"
done
dpkg-deb -f "$dev" Depends | grep -qw libgtest-dev || fail "libhatchwork-dev does not depend on libgtest-dev"

# Both packages' copyright files: the holder and the text of LICENSE; their
# changelogs begin with the version packaged.
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" > "$work/license-text"
version=$(dpkg-deb -f "$door" Version)
for pkg in tollbooth libhatchwork-dev; do
  gzip -dc "$root/usr/share/doc/$pkg/changelog.gz" | head -n 1 | grep -q "^tollbooth ($version) " \
    || fail "$pkg's changelog has no entry for $version first"
  copyright=$root/usr/share/doc/$pkg/copyright
  [ -f "$copyright" ] || fail "$pkg has no copyright file"
  grep -qx "Copyright: $holder" "$copyright" || fail "$copyright does not name $holder"
  grep -qx "License: Expat" "$copyright" || fail "$copyright does not name the MIT (Expat) license"
  sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' > "$work/$pkg-text"
  cmp -s "$work/license-text" "$work/$pkg-text" || {
    diff "$work/license-text" "$work/$pkg-text"
    fail "$copyright has another license text than LICENSE"
  }
done

# The wrappers are run from where the package put them.
[ -x "$root/usr/share/doc/tollbooth/examples/boards/tollbooth-node" ] || fail "the board wrappers lost their execute bits"

TOLLBOOTH_INSTALLED_ROOT=$root "$check_tests" || fail "tollbooth --check on the installed example nodes"

# The second door, against the installed framework only.
cmake=$1 generator=$2 cxx=$3 call_tests=$4
sh "$(dirname "$0")/door_out_of_tree.sh" "$cmake" "$generator" "$cxx" "$root/usr" "$root/usr/share/doc/hatchwork/examples/oneliners" \
  "$work/oneliners" "$call_tests"
grep -q "Hatchwork_DIR:PATH=$libdir/cmake/Hatchwork" "$work/oneliners/package/CMakeCache.txt" \
  || fail "the door did not find Hatchwork in $libdir"
