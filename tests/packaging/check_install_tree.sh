#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that it holds exactly the
# programs in bin/, their gzip'd manual pages in share/man/man1 and the bash
# completions in share/bash-completion/completions, nothing else, that man
# finds each page there, and that bash-completion, where it is installed,
# finds each completion there.
# Usage: check_install_tree.sh CMAKE BUILD_DIR PROGRAM...
set -uo pipefail
# shellcheck source=SCRIPTDIR/packaging_checks.sh
source "$(dirname "$0")/packaging_checks.sh"

cmake=$1 build=$2
shift 2
programs=("$@")
mapfile -t completions < <(source_completions "${programs[@]}")
require_tools man gzip

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
  { cat "$prefix.log" >&2; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"

expected=$( {
  for program in "${programs[@]}"; do
    echo "bin/$program"
    echo "share/man/man1/$program.1.gz"
  done
  for command in "${completions[@]}"; do
    echo "share/bash-completion/completions/$command"
  done
} | sort)
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
expect_same_list "the installed tree" "$expected" "$actual"

for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
  page="$prefix/share/man/man1/$program.1.gz"
  gzip -t "$page" || fail "$page is not a gzip file"
  found=$(LC_ALL=C.UTF-8 man -M "$prefix/share/man" -w "$program" 2>&1)
  [ "$found" = "$page" ] || fail "man -M $prefix/share/man -w $program gives '$found', not $page"
done

# bash-completion looks in share/bash-completion/completions under each
# folder of XDG_DATA_DIRS for the file named after the command.
system_completion=/usr/share/bash-completion/bash_completion
if [ -r "$system_completion" ]; then
  for command in "${completions[@]}"; do
    # shellcheck disable=SC2016 # expanded by the bash run here
    spec=$(XDG_DATA_DIRS="$prefix/share" BASH_COMPLETION_USER_DIR="$prefix/none" bash -c \
      '. "$1" && __load_completion "$2" && complete -p "$2"' bash "$system_completion" "$command" 2>&1)
    [ "$spec" = "complete -F _$command $command" ] ||
      fail "bash-completion does not find the completion of $command under $prefix/share: $spec"
  done
fi
echo "installed: ${programs[*]}; completions: ${completions[*]}"
