#!/usr/bin/env bash
# Runs the README's examples of backups as the README gives them, in a
# folder of their own: the backup taken from the simulated device and put
# back, the check of a backup, and the list of ports. Each line must succeed;
# the backup it takes must hold the simulator's 200 banks, and the check must
# find that U sends every record.
# Usage: check_backup_examples.sh SOURCE_DIRECTORY BUILD_DIRECTORY
# Exit status 77 (skipped) where the simulator cannot run, also not through
# sudo.
set -euo pipefail
source_directory=$1
build_directory=$(cd "$2" && pwd)
readme=$source_directory/README.md

# The indented lines of the README section headed $1, up to its next heading.
section_lines() {
  awk -v heading="$1" '$0 == heading { on = 1; next }
                       on && /^#/ { exit }
                       on && /^    / { sub(/^    /, ""); print }' "$readme"
}

backups=$(section_lines '## Backups')
check_line=$(printf '%s\n' "$backups" | grep -E '^build/bin/plixa_banks check' || true)
transfer_lines=$(printf '%s\n' "$backups" | grep -E '^build/bin/plixa_sim .*plixa_banks (read|write) ' || true)
list_line=$(section_lines '### With a USB adapter' | grep -E '^plixa_port --list' | sed 's/ *#.*//' || true)
if [ -z "$check_line" ] || [ "$(printf '%s\n' "$transfer_lines" | grep -c .)" -ne 2 ] || [ -z "$list_line" ]; then
  echo "FAILED: the README lacks the check, the simulator's read and write, or plixa_port --list, where this test looks:"
  printf '%s\n' "$check_line" "$transfer_lines" "$list_line"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$build_directory" build
export PATH="$build_directory/bin:$PATH"

# The simulator as it runs here: by itself, or, for a user who may make no
# namespace, through sudo without a password, as the README advises.
through_sudo=
if ! build/bin/plixa_sim --fast /bin/true >sim.out 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    echo "skipped: the simulator cannot run here: $(cat sim.out)"
    exit 77
  fi
  if ! sudo -n build/bin/plixa_sim --fast /bin/true >/dev/null 2>&1; then
    echo "needs root: the simulator cannot run as this user here, and sudo asks a password or is missing: $(cat sim.out)"
    exit 77
  fi
  through_sudo="sudo -n "
fi

# Runs one README line; $1 is the line, $2 what it is for.
run_line() {
  if ! eval "$1" >last.out 2>&1 </dev/null; then
    echo "FAILED: the README's line '$1' ($2) failed:"
    cat last.out
    exit 1
  fi
}

while IFS= read -r line; do
  run_line "$through_sudo$line" "a transfer on the simulated device"
done <<<"$transfer_lines"
backup=$(printf '%s\n' "$transfer_lines" | head -n 1 | sed -E 's/.*plixa_banks read ([^ ]+)$/\1/')
if [ "$(grep -c '' "$backup")" -ne 200 ]; then
  echo "FAILED: the README's read left $backup without the simulator's 200 banks"
  exit 1
fi

# The check reads plixa_memorybank in the working directory: the backup just
# taken stands there.
cp "$backup" plixa_memorybank
run_line "$check_line" "the check of a backup"
if ! grep -q 'U sends every record' last.out; then
  echo "FAILED: the README's check does not find that U sends every record of a good backup:"
  cat last.out
  exit 1
fi
run_line "$list_line" "the list of ports"
echo "the README's backup examples ran: read, write, check and the list of ports"
