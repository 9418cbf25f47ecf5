#!/usr/bin/env bash
# The nightly backup's units under systemd as the first process: a minimal
# Debian root of this machine's release, with systemd and git, booted by
# systemd-nspawn --boot, where in_container.sh installs the Debian package
# and lets the site's timer start the backup of emulated devices behind
# pseudo-terminal links. Then, from the stopped container's root, checks the
# site folder: a commit of the first backup with each device's line, its
# status.json with each device new, the backups equal to the devices' banks
# and owned by plixa-site, who ran the service.
# The base root is made by mmdebstrap once and kept in CACHE (default
# ~/.cache/plixa-systemd), made again after a week or when its package list
# changes. Needs root, systemd-nspawn (systemd-container) and mmdebstrap
# with network, or the cached root; skips (77) where it has not, and fails
# under CI, which must run it.
# The site is made and its timer enabled by the README's commands under
# "Every night, by systemd", run as they stand, with NAME north-plant and an
# editor that writes the inventory.
# Usage: boot_test.sh PACKAGE_BUILD_DIR NAME VERSION PTY_DEVICES [CACHE]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/../packaging/packaging_checks.sh
source "$here/../packaging/packaging_checks.sh"

package_build=$1 name=$2 version=$3 pty_devices=$4
cache=${5:-${HOME:-/root}/.cache/plixa-systemd}
root_packages=systemd,systemd-sysv,git,man-db,sudo,libstdc++6

skip() {
  [ -z "${CI:-}" ] || fail "$*"
  echo "SKIPPED: $*" >&2
  exit 77
}
# As another user, the test runs again as root where sudo asks no password.
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || skip "needs root: systemd-nspawn boots the container as root, and sudo asks a password or is missing"
  exec sudo -n env ${CI:+CI="$CI"} TMPDIR="${TMPDIR:-/tmp}" bash "$0" "$@"
fi
require_tools systemd-nspawn mmdebstrap python3 git
package=$(built_package "$package_build" "$name" "$version") || exit
[ -x "$pty_devices" ] || fail "$pty_devices was not built"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$release" ] || fail "cannot tell this machine's release from /etc/os-release"
base=$cache/$release-base.tar

# Runs a command with no descriptor open above standard error: mmdebstrap
# hands apt a hook that writes to the descriptor of its pipe through
# /bin/sh, and dash takes only descriptors 0 to 9, so a pipe that lands
# above 9, behind descriptors that this test or ctest left open, fails the
# download.
without_other_descriptors() (
  local descriptor
  for descriptor in /proc/"$BASHPID"/fd/*; do
    descriptor=${descriptor##*/}
    if ((descriptor > 2)); then eval "exec $descriptor>&-"; fi
  done
  exec "$@"
)

# The base root, from this machine's apt sources, as the test programs built
# here must run in it; one build at a time. A download that fails is tried
# twice more, a few seconds apart, as a mirror may fail a fetch now and then.
make_base_root() {
  local sources=() file attempt
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ ! -s "$file" ] || sources+=("$file")
  done
  for attempt in 1 2 3; do
    echo "making the base root of $release in $base (attempt $attempt)"
    if TMPDIR=$work without_other_descriptors unshare --mount --propagation private mmdebstrap --variant=minbase \
      --include="$root_packages" --format=tar "$release" "$base.part" "${sources[@]}" >"$work/mmdebstrap.log" 2>&1; then
      echo "$root_packages" >"$base.packages"
      mv "$base.part" "$base"
      return
    fi
    rm -f "$base.part"
    grep -E '^(E|W): ' "$work/mmdebstrap.log" >&2
    sleep $((attempt * 5))
  done
  tail -n 40 "$work/mmdebstrap.log" >&2
  skip "mmdebstrap could not make the base root (no network?)"
}
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ ! -s "$base" ] || [ "$(cat "$base.packages" 2>/dev/null)" != "$root_packages" ] ||
  [ -n "$(find "$base" -mtime +7)" ]; then
  make_base_root
fi
exec 9>&-

root=$work/root
mkdir "$root"
tar -C "$root" -xf "$base" || fail "cannot unpack $base"
mkdir "$root/plixa-test"
cp "$package" "$pty_devices" "$here/in_container.sh" "$root/plixa-test/"

# The README's commands, for the site north-plant, and the editor they run,
# which writes the inventory of two of the devices that pty_devices serves.
readme=$here/../../README.md
awk '/^#+ / { in_section = ($0 ~ /^#+ Every night, by systemd$/); next }
     in_section && /^    / { sub(/^    /, ""); gsub(/NAME/, "north-plant"); print }' "$readme" \
  >"$root/plixa-test/readme-commands"
[ "$(wc -l <"$root/plixa-test/readme-commands")" -eq 3 ] ||
  fail "the README shows not three commands under \"Every night, by systemd\": $(cat "$root/plixa-test/readme-commands")"
printf '%s\n' '#!/bin/sh' \
  "printf '# the test site\\nalpha /srv/plixa-devices/alpha\\nbeta /srv/plixa-devices/beta\\n' >\"\$1\"" \
  >"$root/usr/local/bin/editor"
chmod 755 "$root/usr/local/bin/editor"
echo plixa-test >"$root/etc/hostname"
echo '127.0.1.1 plixa-test' >>"$root/etc/hosts"
cat >"$root/etc/systemd/system/plixa-boot-test.service" <<'EOF'
[Unit]
Description=The boot test of the nightly backup's units
After=multi-user.target
SuccessAction=poweroff
FailureAction=poweroff

[Service]
Type=oneshot
ExecStart=/plixa-test/in_container.sh
StandardOutput=file:/plixa-test/guest.log
StandardError=inherit

[Install]
WantedBy=multi-user.target
EOF
mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
ln -s ../plixa-boot-test.service "$root/etc/systemd/system/multi-user.target.wants/"

# The container registers with no machine manager and stays in the cgroup
# of this test, so that it needs no systemd on the host; no network. Where
# /sys/fs/cgroup holds no cgroup file system (a root made for a build, a
# chroot), nspawn gets one in a mount namespace of its own.
boot_container() {
  local cgroups mount_cgroups=:
  cgroups=$(stat -f -c %T /sys/fs/cgroup 2>/dev/null)
  [[ $cgroups == cgroup2fs || $cgroups == tmpfs ]] || mount_cgroups='mount -t cgroup2 cgroup2 /sys/fs/cgroup'
  # shellcheck disable=SC2016 # "$@" is expanded by the shell in the namespace
  timeout --kill-after=10 300 unshare --mount --propagation private bash -c "$mount_cgroups"' && exec "$@"' bash \
    systemd-nspawn --quiet --register=no --keep-unit --private-network --console=read-only --directory="$root" --hostname=plixa-test --boot
}
started=$SECONDS
boot_container </dev/null >"$work/boot.log" 2>&1
booted=$?
guest_log=$(cat "$root/plixa-test/guest.log" 2>/dev/null)
echo "$guest_log"
echo "the container ran for $((SECONDS - started)) s (exit status $booted)"
if [ "$(tail -n 1 <<<"$guest_log")" != "guest: passed" ]; then
  sed 's/\x1b\[[0-9;]*m//g' "$work/boot.log" | tail -n 40 >&2
  fail "the container's checks did not pass"
fi

# The site folder, as the service left it.
site=$root/var/lib/plixa-site/north-plant
site_git() { git -c safe.directory="$site" -C "$site" "$@"; }
first=$(site_git log --format=%H --grep='^alpha: new$' | tail -n 1)
[ -n "$first" ] || fail "no commit in the site has the line 'alpha: new': $(site_git log --format=%B)"
message=$(site_git log -1 --format=%B "$first")
for device in alpha beta; do
  grep -qx "$device: new" <<<"$message" || fail "the first backup's commit has no line '$device: new': $message"
  expected=$root/srv/plixa-devices/$device.expected
  site_git show "$first:$device.banks" | cmp -s - "$expected" ||
    fail "$device.banks of the first backup's commit is not the device's banks"
  cmp -s "$site/$device.banks" "$expected" || fail "$site/$device.banks is not the device's banks"
done
site_user=$(awk -F: '$1 == "plixa-site" { print $3 }' "$root/etc/passwd")
for file in "$site/alpha.banks" "$site/status.json" "$site/.git/HEAD"; do
  [ "$(stat -c %u "$file")" = "$site_user" ] || fail "${file#"$root"} is not owned by plixa-site: the service ran as $(stat -c %u "$file")"
done

python3 - "$root/plixa-test/first-status.json" <<'EOF' || fail "the first backup's status.json is not what it should be"
import json, sys
devices = json.load(open(sys.argv[1]))["devices"]
got = sorted((d["name"], d["port"], d["result"]) for d in devices)
want = [("alpha", "/srv/plixa-devices/alpha", "new"), ("beta", "/srv/plixa-devices/beta", "new")]
if got != want:
    sys.exit(f"status.json has {got}, not {want}")
EOF
echo "the site's timer backed up alpha and beta as plixa-site; a silent device failed the unit"
