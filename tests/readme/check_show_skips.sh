#!/usr/bin/env bash
# Runs tests/show-skips, which the README's test command ends with, over a
# stand-in for ctest: a command that prints what ctest prints of a run with
# a failure and three skips, over a LastTest.log of that run, and exits with
# ctest's status for a failure. The skips must be listed after it all, each
# with its reason (a GoogleTest message of two lines, without the blank line
# it may end with; a script's last line; none at all), a passed test's
# output that mentions a skip must not count, and the status must stay
# ctest's.
# Usage: check_show_skips.sh SOURCE_DIRECTORY
set -euo pipefail
source_directory=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/Testing/Temporary"

# A test's entry in LastTest.log, as ctest writes it: NUMBER NAME OUTPUT.
entry() {
  printf '%s/5 Testing: %s\n%s/5 Test: %s\nCommand: "x"\nOutput:\n%s\n%s\n<end of output>\nTest time =   0.00 sec\n%s\nTest Passed.\n\n' \
    "$1" "$2" "$1" "$2" '----------------------------------------------------------' "$3" \
    '----------------------------------------------------------'
}
{
  entry 1 Mount.AsRoot $'[ RUN      ] Mount.AsRoot\n/src/mount_test.cpp:12: Skipped\nneeds root: mounting a file system\nneeds CAP_SYS_ADMIN\n\n[  SKIPPED ] Mount.AsRoot (0 ms)\n[  SKIPPED ] 1 test, listed below:'
  entry 2 Mount.Quiet $'[ RUN      ] Mount.Quiet\n[       OK ] Mount.Quiet (0 ms)\nnote: /src/x.cpp:1: Skipped'
  entry 3 network_server $'starting ser2net\nSKIPPED: ser2net is missing: install ser2net\n'
  entry 4 Mount.Silent $'[ RUN      ] Mount.Silent\n/src/mount_test.cpp:20: Skipped\n\n[  SKIPPED ] Mount.Silent (0 ms)'
  entry 5 Mount.Broken $'[ RUN      ] Mount.Broken\nboom\n[  FAILED  ] Mount.Broken (0 ms)'
} >"$work/build/Testing/Temporary/LastTest.log"
cat >"$work/ctest" <<'STANDIN'
#!/bin/sh
printf '%s\n' '80% tests passed, 1 tests failed out of 5' '' 'The following tests did not run:' \
  '	  1 - Mount.AsRoot (Skipped)' '	  3 - network_server (Skipped)' '	  4 - Mount.Silent (Skipped)' '' \
  'The following tests FAILED:' '	  5 - Mount.Broken (Failed)'
exit 8
STANDIN
chmod +x "$work/ctest"

status=0
"$source_directory/tests/show-skips" "$work/ctest" --test-dir "$work/build" --output-on-failure >"$work/said" || status=$?
expected_tail='Skipped tests, with their reasons:
  Mount.AsRoot: needs root: mounting a file system needs CAP_SYS_ADMIN
  network_server: SKIPPED: ser2net is missing: install ser2net
  Mount.Silent: (no reason given)'
failed=0
[ "$status" -eq 8 ] || { echo "FAILED: exit status $status, not ctest's 8"; failed=1; }
grep -qxF '	  5 - Mount.Broken (Failed)' "$work/said" || { echo "FAILED: ctest's own output is not shown"; failed=1; }
if [ "$(tail -n 4 "$work/said")" != "$expected_tail" ]; then
  echo "FAILED: the output does not end with the skips and their reasons; it was:"
  cat "$work/said"
  failed=1
fi

# A run without skips adds nothing, and keeps a status of 0.
printf '#!/bin/sh\necho "100%% tests passed, 0 tests failed out of 1"\n' >"$work/ctest"
"$source_directory/tests/show-skips" "$work/ctest" --test-dir="$work/build" >"$work/said" || {
  echo "FAILED: a run that passed ends with status $?"
  failed=1
}
[ "$(cat "$work/said")" = "100% tests passed, 0 tests failed out of 1" ] ||
  { echo "FAILED: a run without skips shows more than ctest's output:"; cat "$work/said"; failed=1; }
exit "$failed"
