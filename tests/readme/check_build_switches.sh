#!/usr/bin/env bash
# Configures the source tree afresh as a user's build would, and checks which
# targets each setting of the test switch makes: a build of the programs (the
# README's run command, on a machine without GoogleTest, or with the tests
# switched off) makes the programs and their libraries only, never the test
# harness, the benchmark or a test; the benchmark's own build makes it and
# its harness, and still no test.
# Usage: check_build_switches.sh SOURCE_DIRECTORY
set -euo pipefail
source_directory=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The targets of a configured build, one a line.
targets() {
  cmake --build "$1" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p'
}

failed=0
# settings | targets that must be there | targets that must not
while IFS='|' read -r settings wanted unwanted; do
  build=$work/build
  rm -rf "$build"
  # shellcheck disable=SC2086  # the settings are words for cmake
  if ! cmake -S "$source_directory" -B "$build" $settings >"$work/said" 2>&1; then
    echo "FAILED: cmake $settings:"
    cat "$work/said"
    exit 1
  fi
  made=$(targets "$build")
  for target in $wanted; do
    grep -qxF "$target" <<<"$made" || { echo "FAILED: cmake $settings makes no $target"; failed=1; }
  done
  for target in $unwanted; do
    if grep -qxF "$target" <<<"$made"; then echo "FAILED: cmake $settings also makes $target"; failed=1; fi
  done
done <<'CASES'
-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON|plixa_load plixa_poll plixa_kybd plixa_banks plixa_sim plixa_port|harness plixa_bench line_floor protocol_tests plixa_load_menu_tests real_uart_tests
-DPLIXA_BUILD_TESTS=OFF|plixa_load plixa_port|harness plixa_bench line_floor protocol_tests
-DPLIXA_BUILD_TESTS=OFF -DPLIXA_BUILD_BENCH=ON|plixa_load harness plixa_bench line_floor|protocol_tests plixa_load_menu_tests real_uart_tests
CASES
exit "$failed"
