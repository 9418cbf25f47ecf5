#!/usr/bin/env bash
# Runs lintian on the Debian package, every tag shown, and fails on any tag
# that is not accepted below; the package's own overrides silence the ones
# it explains. Prints what lintian said.
# Usage: check_lintian.sh PACKAGE_BUILD_DIR NAME VERSION
set -uo pipefail
# shellcheck source=SCRIPTDIR/packaging_checks.sh
source "$(dirname "$0")/packaging_checks.sh"

package=$(built_package "$@") || exit
require_tools lintian

# Tags accepted here, as extended regular expressions for the whole line
# after the package's name.
accepted=(
  # Whether the compiler stores "container" in pieces depends on the compiler
  # and on the text around the word: where it does not, the override that
  # explains the piece "ontainer" is not needed.
  '^unused-override spelling-error-in-binary ontainer container .*'
)

said=$(mktemp)
trap 'rm -f "$said"' EXIT
lintian --pedantic --display-info --fail-on none "$package" >"$said" 2>&1 ||
  { cat "$said" >&2; fail "lintian could not check $package"; }
cat "$said"

unaccepted=$(grep -E '^[EWIPXC]: ' "$said" | sed -E 's/^[A-Z]: [^:]+: //' |
  grep -v -E -f <(printf '%s\n' "${accepted[@]}"))
[ -z "$unaccepted" ] || fail "lintian found in $(basename "$package"):"$'\n'"$unaccepted"
echo "$(basename "$package"): no lintian tags"
