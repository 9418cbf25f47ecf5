#!/usr/bin/env bash
# Checks that what the README's examples make and name is where it says:
# the files a user makes by trying the examples inside the checkout (the
# memory bank file, its partial, the --memory and --log files of the
# examples, the backups plixa_banks read takes and the folder the git recipe
# makes) are ignored by git, and the manual pages that the README reads
# with man -l are where the build puts them; and every link of the README,
# tests/README.md and bench/README.md, and every path of the checkout that
# they name, leads to a file that is there.
# Usage: check_readme_examples.sh SOURCE_DIRECTORY BUILD_DIRECTORY
set -euo pipefail
source_directory=$1
build_directory=$2
readme=$source_directory/README.md
failed=0

# The example command lines: the README's indented code lines.
examples=$(grep -E '^    ' "$readme")

made_files=$(printf '%s\n' plixa_memorybank plixa_memorybank.partial
  printf '%s\n' "$examples" | grep -oE -- '--(memory|log)[ =][^ ]+' | sed -E 's/^--(memory|log)[ =]//'
  printf '%s\n' "$examples" | grep -oE -- 'plixa_banks read (--timeout [^ ]+ )?(-- )?[^ ]+' | sed -E 's/^plixa_banks read (--timeout [^ ]+ )?(-- )?//' |
    sed -E 's/"//g; s/\$\{?name\}?/usb-Example_Adapter-if00-port0/g'
  # shellcheck disable=SC2016 # $name is the README's own text, matched as it stands
  printf '%s\n' "$examples" | grep -oE -- '>"?\$name[^ "]*' | sed -E 's/^>"?//; s/\$name/usb-Example_Adapter-if00-port0/'
  printf '%s\n' "$examples" | grep -oE -- '^ *mkdir [^ ]+' | sed -E 's/^ *mkdir //' | sort -u)
if git -C "$source_directory" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  for file in $made_files; do
    if ! git -C "$source_directory" check-ignore -q --no-index "$file"; then
      echo "FAILED: $file, which the README's examples make in the checkout, is not ignored by git"
      failed=1
    fi
  done
else
  echo "not a git checkout: the ignored files are not checked"
fi

manual_pages=$(printf '%s\n' "$examples" | grep -oE 'man -l build/[^ ]+' | sed 's/^man -l build\///')
if [ -z "$manual_pages" ]; then
  echo "FAILED: the README shows no manual page read with man -l"
  failed=1
fi
for page in $manual_pages; do
  if [ ! -f "$build_directory/$page" ]; then
    echo "FAILED: the README reads build/$page with man -l, but the build has no $build_directory/$page"
    failed=1
  fi
done
# A link is taken from the folder of the file that holds it; a path in
# backquotes that begins with one of the checkout's folders, from the
# checkout's top.
backquote=$(printf '\140')
project_path="$backquote(src|programs|tests|bench|fuzz|man|packaging|\.ci)/[^$backquote ]*$backquote"
for document in README.md tests/README.md bench/README.md; do
  folder=$(dirname "$source_directory/$document")
  while IFS= read -r link; do
    if [ ! -e "$folder/$link" ]; then
      echo "FAILED: $document links to $link, which is not there"
      failed=1
    fi
  done < <(grep -oE '\]\([^)#]+' "$source_directory/$document" | sed 's/^](//' | grep -vE '^[a-z]+:')
  while IFS= read -r path; do
    if [ ! -e "$source_directory/$path" ]; then
      echo "FAILED: $document names $path, which is not in the checkout"
      failed=1
    fi
  done < <(grep -oE "$project_path" "$source_directory/$document" | tr -d "$backquote")
done
exit $failed
