#!/usr/bin/env bash
# Runs the README's recipe for a history of backups under git as the README
# gives it, line by line, on the simulated device: two commits of a backup,
# with one bank's value on the device grown past the widest of its kind
# between them; then the last command of the recipe must show that bank,
# and only it.
# Usage: check_git_recipe.sh SOURCE_DIRECTORY BUILD_DIRECTORY
# Exit status 77 (skipped) where the simulator cannot run, also not through
# sudo.
set -euo pipefail
source_directory=$1
build_directory=$(cd "$2" && pwd)
readme=$source_directory/README.md

recipe=$(awk '/^### A history of backups with git/ { on = 1; next }
              on && /^#/ { exit }
              on && /^    / { sub(/^    /, ""); print }' "$readme")
if [ -z "$recipe" ]; then
  echo "FAILED: the README has no recipe under 'A history of backups with git'"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The simulator as it runs here: by itself, or, for a user who may make no
# namespace, through sudo without a password, as the README advises.
simulator=$build_directory/bin/plixa_sim
through_sudo=
if ! "$simulator" --fast /bin/true >"$work/sim.out" 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    echo "skipped: the simulator cannot run here: $(cat "$work/sim.out")"
    exit 77
  fi
  if ! sudo -n "$simulator" --fast /bin/true >/dev/null 2>&1; then
    echo "needs root: the simulator cannot run as this user here, and sudo asks a password or is missing: $(cat "$work/sim.out")"
    exit 77
  fi
  through_sudo="sudo -n"
fi

# plixa_banks on the PATH, as the recipe asks; what talks to the device runs
# on the simulated one, whose banks this test keeps in device.banks.
mkdir "$work/bin"
cat >"$work/bin/plixa_banks" <<WRAPPER
#!/bin/sh
case \$1 in
  read|write|verify)
    exec $through_sudo "$simulator" --fast --memory "$work/device.banks" "$build_directory/bin/plixa_banks" "\$@" ;;
esac
exec "$build_directory/bin/plixa_banks" "\$@"
WRAPPER
chmod +x "$work/bin/plixa_banks"

# git as on a fresh account: no configuration but the recipe's own.
export PATH="$work/bin:$PATH" HOME="$work" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=Technician GIT_AUTHOR_EMAIL=technician@example.com
export GIT_COMMITTER_NAME=Technician GIT_COMMITTER_EMAIL=technician@example.com
export GIT_PAGER=cat PAGER=cat

# Bank 042's second line changed on the device to one longer than any second
# line of the backup: no other bank's line may change with it.
# $1 is the backup the recipe took first.
change_bank_042() {
  awk '{ rest = substr($0, 17); n = index(rest, " ") - 1; line[NR] = $0; second[NR] = n
         if (n > widest) widest = n }
       END { for (r = 1; r <= NR; r++) {
               $0 = line[r]
               if (/^042 /) {
                 changed = ""; for (i = 0; i <= widest; i++) changed = changed "Z"
                 $0 = substr($0, 1, 16) changed substr($0, 17 + second[r])
               }
               print } }' "$1" >"$work/device.banks"
}

cd "$work"
reads=0
while IFS= read -r line; do
  case $line in
    *"plixa_banks read"*)
      reads=$((reads + 1))
      if [ "$reads" -eq 2 ]; then
        change_bank_042 "$(printf '%s\n' "$line" | sed -E 's/.*plixa_banks read ([^ ]+).*/\1/')"
      fi ;;
  esac
  if ! eval "$line" >"$work/last.out" 2>&1; then
    echo "FAILED: the recipe's line '$line' failed:"
    cat "$work/last.out"
    exit 1
  fi
done <<<"$recipe"

if [ "$reads" -ne 2 ]; then
  echo "FAILED: the recipe takes $reads backups, not two"
  exit 1
fi
changed=$(grep -E '^[-+]' "$work/last.out" | grep -vE '^(\+\+\+|---) ' || true)
if ! printf '%s\n' "$changed" | grep -qE '^-042 ' || ! printf '%s\n' "$changed" | grep -qE '^\+042 .*"ZZZ'; then
  echo "FAILED: the recipe's last command does not show bank 042 as it was and as it is:"
  cat "$work/last.out"
  exit 1
fi
if printf '%s\n' "$changed" | grep -vqE '^[-+]042 '; then
  echo "FAILED: the recipe's last command shows more than bank 042 changed:"
  cat "$work/last.out"
  exit 1
fi
echo "the recipe's two commits show bank 042 changed:"
printf '%s\n' "$changed"
