#!/usr/bin/env bash
# Builds the Debian package with CPack into a fresh directory and checks it:
# its files (the programs in usr/bin, their manual pages gzip'd in
# usr/share/man/man1, owned by root, nothing else), that the pages are those
# of the build, that the programs are stripped, and its control data (name,
# version, architecture, maintainer, and dependencies computed from the
# libraries the programs use).
# Usage: check_debian_package.sh CPACK BUILD_DIR NAME VERSION PROGRAM...
set -uo pipefail
source "$(dirname "$0")/packaging_checks.sh"

cpack=$1 build=$2 name=$3 version=$4
shift 4
programs=("$@")
require_tools dpkg dpkg-deb dpkg-shlibdeps file gzip

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
architecture=$(dpkg --print-architecture)
package="$work/out/${name}_${version}_${architecture}.deb"
[ -f "$package" ] || { cat "$work/cpack.log" >&2; fail "cpack made no $package"; }

expected=$( {
  for directory in ./usr/ ./usr/bin/ ./usr/share/ ./usr/share/man/ ./usr/share/man/man1/; do
    echo "drwxr-xr-x root/root $directory"
  done
  for program in "${programs[@]}"; do
    echo "-rwxr-xr-x root/root ./usr/bin/$program"
    echo "-rw-r--r-- root/root ./usr/share/man/man1/$program.1.gz"
  done
} | sort)
actual=$(dpkg-deb -c "$package" | awk '{ print $1, $2, $6 }' | sort)
expect_same_list "the package" "$expected" "$actual"

dpkg-deb -x "$package" "$work/root"
for program in "${programs[@]}"; do
  gzip -dc "$work/root/usr/share/man/man1/$program.1.gz" | cmp -s - "$build/packaging/man1/$program.1" ||
    fail "the package's page $program.1.gz is not the build's $program.1"
  file -b "$work/root/usr/bin/$program" | grep -q ', stripped' ||
    fail "usr/bin/$program is not stripped: $(file -b "$work/root/usr/bin/$program")"
done

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = "$name" ] || fail "Package is '$(field Package)', not $name"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$architecture" ] ||
  fail "Architecture is '$(field Architecture)', not $architecture"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>@]+@[^\>]+\>$ ]] ||
  fail "Maintainer '$(field Maintainer)' is not a name and an address"
[ -n "$(field Description)" ] || fail "the package has no Description"

# The dependencies are those dpkg-shlibdeps finds for the libraries the
# programs use: libc6 and libstdc++6 with the least version the programs need.
depends=$(field Depends)
for library in libc6 libstdc++6; do
  [[ ", $depends," == *", $library (>= "* ]] ||
    fail "Depends '$depends' does not name $library with a least version"
done

echo "$(basename "$package"): Depends: $depends"
