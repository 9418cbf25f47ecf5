# shellcheck shell=bash
# Helpers shared by the packaging checks; sourced, not run.

# Ends the check as failed, with the reason.
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Ends the check as skipped (exit 77) when a tool is missing, naming it; under
# CI, where .ci/run installs every tool, a missing one is a failure instead.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      if [ -n "${CI:-}" ]; then
        fail "$tool is not installed (.ci/run installs it)"
      fi
      echo "SKIPPED: $tool is not installed" >&2
      exit 77
    fi
  done
}

# Prints the path of the Debian package that build_debian_package.sh built
# into PACKAGE_BUILD_DIR; ends the check as skipped when there is none, as
# where the build was skipped (under CI, as failed).
# Usage: built_package PACKAGE_BUILD_DIR NAME VERSION
built_package() {
  local package
  package="$1/debian-package/${2}_${3}_$(dpkg --print-architecture).deb"
  if [ ! -f "$package" ]; then
    [ -z "${CI:-}" ] || fail "$package was not built"
    echo "SKIPPED: $package was not built (see the test debian_package.build)" >&2
    exit 77
  fi
  echo "$package"
}

# Fails when the file of a tool's messages is not empty, showing them.
expect_silent() {
  local tool=$1 messages=$2
  if [ -s "$messages" ]; then
    cat "$messages" >&2
    fail "$tool reported the messages above"
  fi
}

# Fails unless the two sorted lists, given as strings, are the same, showing
# what is missing and what is unexpected.
expect_same_list() {
  local what=$1 expected=$2 actual=$3
  if [ "$expected" != "$actual" ]; then
    echo "missing from $what:" >&2
    comm -23 <(echo "$expected") <(echo "$actual") >&2
    echo "unexpected in $what:" >&2
    comm -13 <(echo "$expected") <(echo "$actual") >&2
    fail "$what does not hold what it should"
  fi
}

# The source tree's folder of bash completions, one file for each command
# that has one, named after it.
completions_source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../completions" && pwd)

# Prints the programs among those given that have a bash completion in the
# source tree, one a line: the completions an install must hold.
source_completions() {
  local program
  for program in "$@"; do
    [ ! -f "$completions_source/$program" ] || echo "$program"
  done
}
