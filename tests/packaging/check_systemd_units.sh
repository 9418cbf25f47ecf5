#!/usr/bin/env bash
# Checks the nightly backup's systemd units with systemd-analyze verify, as
# an instance (a site folder /srv/site) of the service and of its timer:
# any message fails the check, since verify reports an unknown or misspelt
# option only as a warning. verify needs the program of ExecStart=, so the
# units are checked in a copy whose ExecStart= runs the build's own
# plixa_site from BIN_DIR; their manual page is that of the package, so it
# is looked up in the systemd boot test, where the package is installed,
# and not here.
# Usage: check_systemd_units.sh BIN_DIR
set -uo pipefail
# shellcheck source=SCRIPTDIR/packaging_checks.sh
source "$(dirname "$0")/packaging_checks.sh"

bin=$1
units=$(cd "$(dirname "$0")/../../packaging/systemd" && pwd)
require_tools systemd-analyze
[ -x "$bin/plixa_site" ] || fail "$bin/plixa_site was not built"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grep -q '^ExecStart=/usr/bin/plixa_site ' "$units/plixa-site-backup@.service" ||
  fail "plixa-site-backup@.service does not run /usr/bin/plixa_site"
sed "s|^ExecStart=/usr/bin/plixa_site |ExecStart=$bin/plixa_site |" "$units/plixa-site-backup@.service" \
  >"$work/plixa-site-backup@.service"
cp "$units/plixa-site-backup@.timer" "$work/"

instance=$(systemd-escape --path /srv/site)
(cd "$work" && systemd-analyze verify --man=no "./plixa-site-backup@$instance.service" \
  "./plixa-site-backup@$instance.timer") >"$work/said" 2>&1 ||
  { cat "$work/said" >&2; fail "systemd-analyze verify failed"; }
expect_silent "systemd-analyze verify" "$work/said"
echo "plixa-site-backup@$instance.service and .timer: verified"
