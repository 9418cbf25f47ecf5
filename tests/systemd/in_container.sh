#!/usr/bin/env bash
# The systemd boot test's side inside the container, run as a service once
# the container has booted, with systemd as its first process: installs the
# package from /plixa-test, checks that the install made the user and its
# home and enabled nothing, verifies the units, serves emulated devices
# behind pseudo-terminal links in /srv/plixa-devices, makes a site folder
# and enables its timer by the README's commands (readme-commands), with a
# drop-in that fires every ten seconds, waits for the service that the timer starts and
# checks how it ended; then adds a silent device and checks that the run
# fails loudly; last, backs up a site under /home, which the service must
# see alone there. What the site folder holds is checked by the host, from the
# container's root, after the container has stopped. Ends with the line
# "guest: passed", or "FAILED: " and why.
set -uo pipefail

test_folder=/plixa-test
devices=/srv/plixa-devices
site=/var/lib/plixa-site/north-plant
instance=$(systemd-escape --path "$site")
service=plixa-site-backup@$instance.service
timer=plixa-site-backup@$instance.timer

say() { echo "guest: $*"; }
fail() {
  echo "FAILED: $*"
  journalctl --no-pager -n 60 -u "$service" -u "$timer" 2>&1 | sed 's/^/journal: /'
  exit 1
}
# A property of a unit, e.g. unit_property plixa.service Result.
unit_property() { systemctl show -P "$2" "$1"; }
as_site_user() { runuser -u plixa-site -- "$@"; }

install_package() {
  dpkg -i "$test_folder"/*.deb || fail "dpkg -i of the package failed"
  getent passwd plixa-site >/dev/null || fail "the package made no user plixa-site"
  [[ " $(id -nG plixa-site) " == *" dialout "* ]] || fail "plixa-site is not in dialout: $(id -nG plixa-site)"
  [ "$(getent passwd plixa-site | cut -d: -f6)" = /var/lib/plixa-site ] ||
    fail "the home of plixa-site is not /var/lib/plixa-site: $(getent passwd plixa-site)"
  local home
  home=$(stat -c '%U %G %a' /var/lib/plixa-site) || fail "the package made no /var/lib/plixa-site"
  [ "$home" = "plixa-site plixa-site 750" ] || fail "/var/lib/plixa-site is $home, not plixa-site plixa-site 750"
  say "installed; user plixa-site in $(id -nG plixa-site), home $home"
}

# Installing enables nothing and starts nothing: the template's timer is
# disabled, and no unit of the backups is loaded, let alone active.
expect_nothing_enabled() {
  local files units
  files=$(systemctl list-unit-files --no-legend 'plixa-site-backup*')
  say "unit files after the install:"$'\n'"$files"
  grep -q '^plixa-site-backup@\.timer  *disabled ' <<<"$files" || fail "the timer template is not disabled"
  grep -q '^plixa-site-backup@\.service  *static ' <<<"$files" || fail "the service template is not static"
  units=$(systemctl list-units --all --no-legend 'plixa-site-backup*')
  [ -z "$units" ] || fail "the install alone loaded or started units: $units"
  [ -z "$(systemctl list-timers --all --no-legend 'plixa-site-backup*')" ] || fail "a timer was active after the install"
}

verify_units() {
  local said
  said=$(systemd-analyze verify "$service" "$timer" 2>&1) || fail "systemd-analyze verify failed: $said"
  [ -z "$said" ] || fail "systemd-analyze verify said: $said"
  say "verified $service and $timer"
  systemd-analyze security "$service" 2>&1 | tail -n 1 | sed 's/^/guest: /'
}

serve_devices() {
  mkdir -p "$devices"
  systemd-run --quiet --unit=plixa-devices "$test_folder/pty_devices" "$devices" alpha beta gamma:silent ||
    fail "the emulated devices did not start"
  local tries=0
  until [ -e "$devices/ready" ]; do
    ((tries++ < 100)) || fail "the emulated devices are not ready: $(journalctl --no-pager -u plixa-devices)"
    sleep 0.1
  done
}

# The README's commands make the site and enable its timer, whose drop-in,
# as `systemctl edit` makes one, has it fire every ten seconds, at once.
make_site_and_enable_timer() {
  mkdir -p "/etc/systemd/system/$timer.d"
  printf '[Timer]\nOnCalendar=\nOnCalendar=*:*:0/10\nRandomizedDelaySec=0\nAccuracySec=1s\n' \
    >"/etc/systemd/system/$timer.d/often.conf"
  local command
  while IFS= read -r command; do
    say "the README's $command"
    bash -c "$command" </dev/null || fail "the README's command failed: $command"
  done <"$test_folder/readme-commands"
  systemctl is-enabled --quiet "$timer" || fail "the README's commands did not enable $timer"
}

# Waits for the run that the timer started to end, for at most a minute.
wait_for_timer_run() {
  local tries=0
  until [ "$(unit_property "$service" ExecMainExitTimestampMonotonic)" != 0 ] &&
    [[ "$(unit_property "$service" ActiveState)" =~ ^(inactive|failed)$ ]]; do
    ((tries++ < 600)) || fail "the timer started no run of $service within a minute"
    sleep 0.1
  done
  [ "$(unit_property "$timer" LastTriggerUSecMonotonic)" != 0 ] || fail "$service ran, but not by its timer"
}

first_backup() {
  make_site_and_enable_timer
  wait_for_timer_run
  systemctl stop "$timer"
  local result status
  result=$(unit_property "$service" Result) status=$(unit_property "$service" ExecMainStatus)
  say "the timer's run: Result=$result ExecMainStatus=$status"
  [ "$result/$status" = success/0 ] || fail "the timer's run ended with Result=$result, status $status"
  cp "$site/status.json" "$test_folder/first-status.json"
}

# A device that fails makes the run fail, and the unit shows so.
failing_backup() {
  printf 'gamma %s/gamma\n' "$devices" | as_site_user tee -a "$site/devices" >/dev/null
  if systemctl start "$service"; then
    fail "the run with a silent device succeeded"
  fi
  local result status failed
  result=$(unit_property "$service" Result) status=$(unit_property "$service" ExecMainStatus)
  failed=$(systemctl --failed --no-legend --plain)
  say "the run with a silent device: Result=$result ExecMainStatus=$status; failed units: $failed"
  [ "$result/$status" = exit-code/2 ] || fail "the failed run ended with Result=$result, status $status"
  [[ "$failed" == *"$service"* ]] || fail "systemctl --failed does not list $service"
}

# A site folder under /home is bound into the service's empty /home, which
# shows nothing else: the service lists what it sees there into the site.
backup_under_home() {
  local home_site=/home/plant/site home_service seen
  mkdir -p /home/plant /home/other && chown plixa-site: /home/plant && chmod 700 /home/other
  touch /home/other/private
  runuser -u plixa-site -- plixa_site init "$home_site" >/dev/null || fail "plixa_site init $home_site failed"
  printf 'alpha %s/alpha\n' "$devices" | runuser -u plixa-site -- tee "$home_site/devices" >/dev/null
  home_service=plixa-site-backup@$(systemd-escape --path "$home_site").service
  mkdir -p "/etc/systemd/system/$home_service.d"
  printf '[Service]\nExecStartPost=/bin/sh -c "ls -A /home /home/plant >%%f/home-seen"\n' \
    >"/etc/systemd/system/$home_service.d/seen.conf"
  systemctl daemon-reload
  systemctl start "$home_service" || fail "the backup of $home_site failed"
  seen=$(tr '\n' ' ' <"$home_site/home-seen")
  say "the service under /home saw: $seen"
  [ "$seen" = "/home: plant  /home/plant: site " ] || fail "the service saw in /home: $seen"
  [ -s "$home_site/alpha.banks" ] || fail "the backup under /home wrote no alpha.banks"
}

install_package
expect_nothing_enabled
verify_units
serve_devices
first_backup
failing_backup
backup_under_home
journalctl --no-pager -u "$service" | sed 's/^/journal: /'
say passed
