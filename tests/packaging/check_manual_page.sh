#!/usr/bin/env bash
# Renders one manual page the ways a reader's tools do, with every warning on,
# and fails on any warning: groff directly, man-db's man, mandoc's lint where
# it is installed. Also fails when the NAME section would not give whatis and
# apropos their line, or when a rendered line is wider than 80 columns (lines
# that show the device path, which the build chooses, aside).
# Usage: check_manual_page.sh PAGE DEVICE_PATH
set -uo pipefail
# shellcheck source=SCRIPTDIR/packaging_checks.sh
source "$(dirname "$0")/packaging_checks.sh"

page=$1 device_path=$2
require_tools groff man lexgrog

export LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING=
messages=$(mktemp)
trap 'rm -f "$messages"' EXIT

groff -man -ww -z -Tutf8 "$page" 2>"$messages"
expect_silent "groff -man -ww" "$messages"

man --warnings=w -l -Tutf8 "$page" 2>"$messages" >/dev/null
expect_silent "man --warnings" "$messages"

if command -v mandoc >/dev/null; then
  mandoc -Tlint -W warning "$page" >"$messages" 2>&1
  expect_silent "mandoc -Tlint" "$messages"
fi

name_line=$(lexgrog "$page") || fail "lexgrog finds no NAME section in $page: $name_line"

# The width a reader sees: groff 1.23 emboldens, underlines and colours with
# escape sequences (SGR, and OSC 8 for links) where older ones overstrike,
# and none of them takes a column. Asked for the old way, with what either
# way leaves taken out.
widest=$(GROFF_NO_SGR=1 man -l -Tascii "$page" 2>/dev/null |
  sed -E $'s/.\x08//g; s/\x1b\\[[0-9;:]*[A-Za-z]//g; s/\x1b\\][^\x1b\x07]*(\x07|\x1b\\\\)//g' |
  grep -vF "$device_path" | wc -L)
[ "$widest" -le 80 ] || fail "$page renders a line of $widest columns at a width of 80"

echo "$name_line"
echo "$page: no warnings, widest line $widest columns"
