#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that it holds exactly the
# programs in bin/ and their gzip'd manual pages in share/man/man1, nothing
# else, and that man finds each page there.
# Usage: check_install_tree.sh CMAKE BUILD_DIR PROGRAM...
set -uo pipefail
# shellcheck source=SCRIPTDIR/packaging_checks.sh
source "$(dirname "$0")/packaging_checks.sh"

cmake=$1 build=$2
shift 2
programs=("$@")
require_tools man gzip

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
  { cat "$prefix.log" >&2; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"

expected=$(for program in "${programs[@]}"; do
  echo "bin/$program"
  echo "share/man/man1/$program.1.gz"
done | sort)
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
expect_same_list "the installed tree" "$expected" "$actual"

for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
  page="$prefix/share/man/man1/$program.1.gz"
  gzip -t "$page" || fail "$page is not a gzip file"
  found=$(LC_ALL=C.UTF-8 man -M "$prefix/share/man" -w "$program" 2>&1)
  [ "$found" = "$page" ] || fail "man -M $prefix/share/man -w $program gives '$found', not $page"
done
echo "installed: ${programs[*]}"
