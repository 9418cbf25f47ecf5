#!/usr/bin/env bash
# Checks the bash completions of plixa_banks, plixa_port and plixa_site as
# bash runs them: each case sets COMP_WORDS and COMP_CWORD as bash does on
# TAB, calls the function that `complete -p` names and compares COMPREPLY,
# over a folder of bank files and a fake /dev and /sys. MODE plain loads
# each file by hand, as a shell without bash-completion does; MODE
# bash-completion loads bash-completion and lets it find the files by the
# command's name. The --help of plixa_banks and plixa_site is read for the
# commands and options they take.
# Usage: check_completions.sh COMPLETIONS_DIR PLIXA_BANKS PLIXA_SITE MODE
set -uo pipefail

completions=$1 banks=$2 site=$3 mode=$4
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

system_completion=/usr/share/bash-completion/bash_completion
if [ "$mode" = bash-completion ]; then
  if [ ! -r "$system_completion" ]; then
    # Under CI, where .ci/run installs every tool, a missing one is a failure.
    [ -z "${CI:-}" ] || { echo "FAIL: $system_completion missing (.ci/run installs bash-completion)" >&2; exit 1; }
    echo "SKIPPED: $system_completion missing (tests/install-test-tools installs bash-completion)" >&2
    exit 77
  fi
  work=$(mktemp -d)
  mkdir -p "$work/user"
  ln -s "$completions" "$work/user/completions"
  export BASH_COMPLETION_USER_DIR=$work/user
  # shellcheck source=/dev/null
  . "$system_completion"
  declare -F _command_offset >/dev/null || { echo "FAIL: bash-completion defines no _command_offset" >&2; exit 1; }
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT

# A fake /dev and /sys: a by-id name of a USB adapter, one leading nowhere,
# the USB and ACM nodes, a ttyS with a UART and one without, and terminals
# that are no serial port.
root=$work/root
mkdir -p "$root/dev/serial/by-id" "$root/sys/class/tty/ttyS0" "$root/sys/class/tty/ttyS1"
touch "$root"/dev/{ttyUSB0,ttyACM0,ttyS0,ttyS1,tty0,tty1,ttyprintk}
echo 4 >"$root/sys/class/tty/ttyS0/type"
echo 0 >"$root/sys/class/tty/ttyS1/type"
ln -s ../../ttyUSB0 "$root/dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0"
ln -s ../../ttyACM0 "$root/dev/serial/by-id/usb-Odd_Serial_12:34-if00-port0"
ln -s ../../ttyUSB7 "$root/dev/serial/by-id/usb-Unplugged_B2-if00-port0"
_plixa_completion_root=$root

# A folder of backups, and other files beside them.
backups=$work/backups
mkdir -p "$backups/old" "$backups/empty"
touch "$backups"/{unit-17.banks,unit-18.banks,plixa_memorybank,plixa_memorybank.partial,notes.txt,-odd.banks}
touch "$backups/old/unit-17.banks" "$backups/old/plixa_memorybank" "$backups/old/readme.txt"
touch "$work/plixa-line"

# A command on the PATH whose name begins as the PLIXA programs' do.
mkdir -p "$work/bin"
printf '#!/bin/sh\n' >"$work/bin/plixa_extra"
chmod +x "$work/bin/plixa_extra"
PATH=$work/bin:$PATH

# Loads the completion of the command $1 as the mode does.
load_completion() {
  complete -p -- "$1" >/dev/null 2>&1 && return 0
  if [ "$mode" = bash-completion ]; then
    _completion_loader "$1" # 124: the completion is loaded, try again
    complete -p -- "$1" >/dev/null 2>&1
  else
    # shellcheck source=/dev/null
    . "$completions/$1"
  fi
}

# Completes the words given, the last being the word completed with the
# cursor at its end, in the folder of backups, and prints COMPREPLY one a
# line; nothing of it outlives the call. The command line is the words with
# a blank between them, or completed_line where it is set, as where bash
# splits a word at a ':'.
complete_words() (
  cd "$backups" || exit
  load_completion "$1"
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE=${completed_line:-"$*"}
  COMP_POINT=${#COMP_LINE}
  function=$(complete -p -- "$1" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  [ "${#COMPREPLY[@]}" -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}"
)

# The lines of $1 as one line, cut short where it is long.
one_line() {
  tr '\n' ' ' <<<"$1" | cut -c1-300
}

# expect NAME EXPECTED WORD...: the completion of the words is the words of
# EXPECTED, in any order.
expect() {
  local name=$1 expected actual
  expected=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort)
  shift 2
  actual=$(complete_words "$@" | sort)
  [ "$expected" = "$actual" ] ||
    fail "$name: '$*' completes to [$(one_line "$actual")], not [$(one_line "$expected")]"
}

usb=$root/dev/ttyUSB0 acm=$root/dev/ttyACM0 uart=$root/dev/ttyS0
by_id=$root/dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0
odd_by_id=$root/dev/serial/by-id/usb-Odd_Serial_12:34-if00-port0
ports="$by_id $odd_by_id $usb $acm $uart"
commands='check show diff verify read write'
bank_files='-odd.banks unit-17.banks unit-18.banks plixa_memorybank old empty'

# plixa_banks
expect 'commands' "$commands" plixa_banks ''
expect 'commands by prefix' 'verify' plixa_banks ve
expect 'options before the command' '--port --help --version' plixa_banks -
expect 'check' '--banks --json' plixa_banks check -
expect 'show' '--plain --banks --json' plixa_banks show -
expect 'diff' '--banks --json' plixa_banks diff --
expect 'verify' '--timeout --port --banks --json' plixa_banks verify -
expect 'read' '--timeout --port --banks --json' plixa_banks read -
expect 'write' '--no-verify --timeout --port --banks --json' plixa_banks write -
expect 'write by prefix' '--no-verify' plixa_banks write --n
expect 'options after options and a file' '--json' plixa_banks write --no-verify --banks 42 unit-17.banks --j
expect 'bank files and folders' "$bank_files" plixa_banks read ''
expect 'bank files in a folder' 'old/unit-17.banks old/plixa_memorybank' plixa_banks write old/
expect 'other files where no bank file matches' 'notes.txt' plixa_banks check no
expect 'a file after --' '-odd.banks' plixa_banks write -- -
expect 'a file after a value given with =' "$bank_files" plixa_banks read --timeout = 5 ''
expect 'a file after --port and its device' "$bank_files" plixa_banks --port "$usb" verify ''
expect 'the second file of diff' "$bank_files" plixa_banks diff unit-17.banks ''
expect 'no third file for diff' '' plixa_banks diff unit-17.banks unit-18.banks ''
expect 'no second file for read' '' plixa_banks read unit-17.banks ''
expect 'banks, not files, after show FILE' '' plixa_banks show unit-17.banks ''
expect 'no file for an unknown command' '' plixa_banks frobnicate ''
expect 'nothing for the seconds' '' plixa_banks read --timeout ''
expect 'nothing for the seconds after =' '' plixa_banks read --timeout = ''
expect 'nothing for the banks' '' plixa_banks write --banks ''
expect 'nothing after --help' '' plixa_banks --help ''
expect 'ports for --port' "$ports" plixa_banks --port ''
expect 'ports for --port after the command' "$acm" plixa_banks read --port "$root/dev/ttyA"
expect 'ports for --port=' "$usb" plixa_banks write --port = "$root/dev/ttyU"

# plixa_port
expect 'options' '--list --help --version' plixa_port -
expect 'ports' "$ports" plixa_port ''
expect 'ports after --' "$ports" plixa_port -- ''
expect 'a port by prefix' "$usb" plixa_port "$root/dev/ttyU"
expect 'the by-id names' "$by_id $odd_by_id" plixa_port "$root/dev/serial/by-id/"
completed_line="plixa_port ${odd_by_id%%:*}:3" \
  expect 'a by-id name after its colon' '34-if00-port0' plixa_port "${odd_by_id%%:*}" : 3
completed_line="plixa_banks read --port=${odd_by_id%%:*}:" \
  expect 'a by-id name after --port= and its colon' '34-if00-port0' plixa_banks read --port = "${odd_by_id%%:*}" :
expect 'any path where no port matches' "$work/plixa-line" plixa_port "$work/plixa-"
expect 'nothing after --list' '' plixa_port --list ''
expect 'the PLIXA programs' 'plixa_load plixa_poll plixa_kybd plixa_banks' plixa_port "$usb" ''
expect 'a program after --' 'plixa_banks' plixa_port -- "$usb" plixa_b
expect "the program's commands" "$commands" plixa_port "$usb" plixa_banks ''
expect "the program's options" '--timeout --port --banks --json' plixa_port "$by_id" plixa_banks read -
completed_line="plixa_port $usb plixa_banks read --port ${odd_by_id%%:*}:3" \
  expect "a by-id name after its colon in the program's words" '34-if00-port0' \
  plixa_port "$usb" plixa_banks read --port "${odd_by_id%%:*}" : 3
completed_line="plixa_port $odd_by_id plixa_banks " \
  expect "the program's commands after a by-id name with a colon" "$commands" \
  plixa_port "${odd_by_id%%:*}" : "${odd_by_id#*:}" plixa_banks ''
expect "a lone ':', a file of the program's, not joined to its command" "$bank_files" \
  plixa_port "$usb" plixa_banks diff : ''
expect "the program's files" "$bank_files" plixa_port "$usb" plixa_banks read --timeout 5 ''

# plixa_site
folders='old empty'
expect 'site commands' 'init backup status' plixa_site ''
expect 'site options before the command' '--help --version' plixa_site -
expect 'backup' '--jobs --timeout --on-change --on-failure --hook-timeout --metrics --push' plixa_site backup -
expect 'status' '--json' plixa_site status -
expect 'no options for init' '' plixa_site init -
expect 'folders for DIR' "$folders" plixa_site init ''
expect 'folders for DIR after options' "$folders" plixa_site backup --jobs 4 --push ''
expect 'a folder after --' "$folders" plixa_site status -- ''
expect 'no second folder' '' plixa_site backup old ''
expect 'no folder for an unknown command' '' plixa_site frobnicate ''
expect 'files for --metrics' 'notes.txt' plixa_site backup --metrics no
expect 'files for --metrics=' 'notes.txt' plixa_site backup --metrics = no
expect 'nothing in place of the =' '' plixa_site backup --metrics =
expect 'commands for --on-change' 'plixa_extra' plixa_site backup --on-change plixa_ex
expect 'commands for --on-failure=' 'plixa_extra' plixa_site backup --on-failure = plixa_ex
expect 'nothing for the jobs' '' plixa_site backup --jobs ''
expect 'nothing for the seconds of a hook' '' plixa_site backup --hook-timeout = ''
expect 'a folder after a value given with =' "$folders" plixa_site backup --timeout = 5 ''
expect 'nothing after --help' '' plixa_site backup --help ''

# The PLIXA programs come first, then the other commands, each once.
programs=$(complete_words plixa_port "$usb" plixa_)
[ "$(head -n4 <<<"$programs" | tr '\n' ' ')" = 'plixa_load plixa_poll plixa_kybd plixa_banks ' ] ||
  fail "the PLIXA programs do not come first: [$(one_line "$programs")]"
grep -qx plixa_extra <<<"$programs" || fail "plixa_extra, on the PATH, is not offered: [$(one_line "$programs")]"
[ -z "$(sort <<<"$programs" | uniq -d)" ] || fail "a program is offered twice: [$(one_line "$programs")]"

# Each is completed by its own function, under its own name.
for command in plixa_banks plixa_port plixa_site; do
  spec=$(load_completion "$command" && complete -p "$command")
  [ "$spec" = "complete -F _$command $command" ] || fail "complete -p $command gives '$spec'"
done

# Every command and option that the usage of the program $1, run as $2,
# names is offered: the options of a usage line after its command, those of
# a line without one before any command. A line that does not begin with
# the program's name goes on the line before it.
expect_usage_offered() {
  local program=$1 binary=$2 usage offered_commands line command='' token offered option
  usage=$("$binary" --help | sed -n '/^Usage:/,/^$/p')
  [ -n "$usage" ] || fail "$binary --help shows no usage"
  offered_commands=$(complete_words "$program" '')
  while read -r line; do
    if [[ $line == "$program "* ]]; then
      command=''
      for token in $(tr -d '[]|.' <<<"$line"); do
        grep -qx -- "$token" <<<"$offered_commands" && command=$token && break
      done
    fi
    offered=$(complete_words "$program" ${command:+"$command"} -)
    while read -r option; do
      grep -qx -- "$option" <<<"$offered" || fail "'$program $command -' does not offer $option of: $line"
    done < <(grep -oE -- '--[a-z][a-z-]*' <<<"$line")
  done < <(sed -e 's/^Usage://' -e '/^ *$/d' -e 's/^ *//' <<<"$usage")
  while read -r command; do
    grep -qx -- "$command" <<<"$offered_commands" || fail "the command $command of $program is not offered"
  done < <(sed -nE "s/^(Usage:)? +$program ([a-z]+).*/\\2/p" <<<"$usage")
}
expect_usage_offered plixa_banks "$banks"
expect_usage_offered plixa_site "$site"

[ "$failures" -eq 0 ] || exit 1
echo "completions ($mode): every case as expected"
