#!/usr/bin/env bash
# Runs the README's site examples that need no device, as the README gives
# them, in a home folder of their own with no git configuration: init makes
# the site (its inventory, the bank diff, a first commit by plixa_site where
# git knows no one) and leaves it as it is when run again; status says that
# no backup has been made yet; the history's log runs; and each backup line
# is a command line that plixa_site takes, stopping at the inventory, which
# lists no device here. Backups of devices are the end-to-end tests'.
# Usage: check_site_examples.sh SOURCE_DIRECTORY BUILD_DIRECTORY
set -euo pipefail
source_directory=$1
build_directory=$(cd "$2" && pwd)
readme=$source_directory/README.md

lines=$(awk '$0 == "## A site'\''s devices every night" { on = 1; next }
             on && /^## / { exit }
             on && /^    / { sub(/^    /, ""); print }' "$readme")
pick() { printf '%s\n' "$lines" | grep -E "$1" || true; }
init_line=$(pick '^plixa_site init ')
status_line=$(pick '^plixa_site status ')
log_line=$(pick '^git -C .* log -p$')
backup_lines=$(pick '^plixa_site backup ')
if [ -z "$init_line" ] || [ -z "$status_line" ] || [ -z "$log_line" ] || [ -z "$backup_lines" ]; then
  echo "FAILED: the README's site section lacks init, status, the log or a backup, where this test looks:"
  printf '%s\n' "$lines"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work PATH="$build_directory/bin:$PATH" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
unset GIT_AUTHOR_NAME GIT_AUTHOR_EMAIL GIT_COMMITTER_NAME GIT_COMMITTER_EMAIL
cd "$work"
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# Runs one README line; sets status and out.
run_line() {
  status=0
  out=$(eval "$1" 2>&1 </dev/null) || status=$?
}

run_line "$init_line"
[ "$status" = 0 ] || fail "'$init_line' ended with status $status: $out"
site=$(printf '%s\n' "$init_line" | sed -E 's/^plixa_site init //')
site=$(eval "printf '%s' $site")
[ -f "$site/devices" ] || fail "'$init_line' made no $site/devices"
grep -qx '\*.banks diff=plixa' "$site/.gitattributes" 2>/dev/null ||
  fail "'$init_line' did not send the backups through the bank diff in .gitattributes"
author=$(git -C "$site" log -1 --format='%an <%ae>' 2>&1)
[ "$author" = "plixa_site <plixa_site@$(uname -n)>" ] ||
  fail "the first commit's author is '$author', not plixa_site where git knows no one"

run_line "$init_line"
[[ $status == 0 && $out == *"is a site already: left as it is"* ]] ||
  fail "'$init_line' run again did not leave the site as it is (status $status): $out"

run_line "$status_line"
[[ $status == 2 && $out == *"no backup has been made here yet"* ]] ||
  fail "'$status_line' before any backup did not say that none was made, with status 2 (status $status): $out"

run_line "$log_line"
[ "$status" = 0 ] || fail "'$log_line' ended with status $status: $out"

# No device is listed, whatever adapters this machine has: each backup line
# must get as far as the inventory.
printf '# no device\n' >"$site/devices"
while IFS= read -r line; do
  run_line "$line"
  [[ $status == 2 && $out == *"no devices listed"* ]] ||
    fail "'$line' is not a command line that plixa_site takes (status $status): $out"
done <<<"$backup_lines"

[ "$failed" = 0 ] && echo "the README's site examples ran: init, init again, status, the log and the backup lines"
exit "$failed"
