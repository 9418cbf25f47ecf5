#!/usr/bin/env bash
# Builds the Debian package for the checks that follow, the way a user builds
# it (packaging/build-debian-package), into PACKAGE_BUILD_DIR, with the
# settings of the build under test. Where it cannot be built it leaves no
# package behind, so that no check reads an old one.
# Usage: build_debian_package.sh SOURCE_DIR PACKAGE_BUILD_DIR CMAKE_SETTING...
set -uo pipefail
# shellcheck source=SCRIPTDIR/packaging_checks.sh
source "$(dirname "$0")/packaging_checks.sh"

source_dir=$1 package_build=$2
shift 2
rm -rf "$package_build/debian-package"
require_tools dpkg-buildflags dpkg-shlibdeps file

log=$(mktemp)
trap 'rm -f "$log"' EXIT
package=$("$source_dir/packaging/build-debian-package" -B "$package_build" "$@" 2>"$log") ||
  { cat "$log" >&2; fail "packaging/build-debian-package failed"; }
echo "built $package"
