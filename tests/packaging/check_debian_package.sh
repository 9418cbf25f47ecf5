#!/usr/bin/env bash
# Checks the Debian package that build_debian_package.sh built: its files
# (the programs in usr/bin, their manual pages gzip'd in usr/share/man/man1,
# the bash completions in usr/share/bash-completion/completions, where
# bash-completion looks for them, its copyright file and gzip'd changelog in usr/share/doc, lintian's
# overrides, the nightly backups' systemd units in usr/lib/systemd/system
# with their user's sysusers.d and tmpfiles.d files, owned by root, nothing
# else), that the pages are those of the build under test and the systemd
# files those of the source tree, that the programs are stripped, that the
# changelog's newest entry is this version's and the copyright file names
# the holder, and its control data (name, version, architecture, maintainer,
# dependencies computed from the libraries the programs use, git
# recommended, and a postinst, the only maintainer script).
# Usage: check_debian_package.sh BUILD_DIR PACKAGE_BUILD_DIR NAME VERSION PROGRAM...
set -uo pipefail
# shellcheck source=SCRIPTDIR/packaging_checks.sh
source "$(dirname "$0")/packaging_checks.sh"

build=$1 package_build=$2 name=$3 version=$4
shift 4
programs=("$@")
mapfile -t completions < <(source_completions "${programs[@]}")
package=$(built_package "$package_build" "$name" "$version") || exit
require_tools dpkg dpkg-deb dpkg-parsechangelog file gzip

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
architecture=$(dpkg --print-architecture)

# Each systemd file of the package, and its source in packaging/systemd.
systemd_files=(
  "usr/lib/systemd/system/plixa-site-backup@.service=plixa-site-backup@.service"
  "usr/lib/systemd/system/plixa-site-backup@.timer=plixa-site-backup@.timer"
  "usr/lib/sysusers.d/plixa-site.conf=plixa-site.sysusers"
  "usr/lib/tmpfiles.d/plixa-site.conf=plixa-site.tmpfiles"
)
systemd_source=$(cd "$(dirname "$0")/../../packaging/systemd" && pwd)

expected=$( {
  for directory in ./usr/ ./usr/bin/ ./usr/share/ ./usr/share/man/ ./usr/share/man/man1/ \
    ./usr/share/doc/ "./usr/share/doc/$name/" ./usr/share/lintian/ ./usr/share/lintian/overrides/ \
    ./usr/share/bash-completion/ ./usr/share/bash-completion/completions/ \
    ./usr/lib/ ./usr/lib/systemd/ ./usr/lib/systemd/system/ ./usr/lib/sysusers.d/ ./usr/lib/tmpfiles.d/; do
    echo "drwxr-xr-x root/root $directory"
  done
  for command in "${completions[@]}"; do
    echo "-rw-r--r-- root/root ./usr/share/bash-completion/completions/$command"
  done
  echo "-rw-r--r-- root/root ./usr/share/doc/$name/copyright"
  echo "-rw-r--r-- root/root ./usr/share/doc/$name/changelog.gz"
  echo "-rw-r--r-- root/root ./usr/share/lintian/overrides/$name"
  for file in "${systemd_files[@]}"; do
    echo "-rw-r--r-- root/root ./${file%%=*}"
  done
  for program in "${programs[@]}"; do
    echo "-rwxr-xr-x root/root ./usr/bin/$program"
    echo "-rw-r--r-- root/root ./usr/share/man/man1/$program.1.gz"
  done
} | sort)
actual=$(dpkg-deb -c "$package" | awk '{ print $1, $2, $6 }' | sort)
expect_same_list "the package" "$expected" "$actual"

dpkg-deb -x "$package" "$work/root"
for program in "${programs[@]}"; do
  gzip -dc "$work/root/usr/share/man/man1/$program.1.gz" | cmp -s - "$build/packaging/man1/$program.1" ||
    fail "the package's page $program.1.gz is not the build's $program.1"
  file -b "$work/root/usr/bin/$program" | grep -q ', stripped' ||
    fail "usr/bin/$program is not stripped: $(file -b "$work/root/usr/bin/$program")"
done
for command in "${completions[@]}"; do
  cmp -s "$work/root/usr/share/bash-completion/completions/$command" "$completions_source/$command" ||
    fail "the package's completion of $command is not the source tree's"
done
for file in "${systemd_files[@]}"; do
  cmp -s "$work/root/${file%%=*}" "$systemd_source/${file#*=}" ||
    fail "the package's ${file%%=*} is not the source tree's packaging/systemd/${file#*=}"
done

# Debian's changelog, gzip'd without a name or time in it so that the same
# changelog gives the same package; its newest entry is this version's.
changelog="$work/root/usr/share/doc/$name/changelog.gz"
gzip -dc "$changelog" >"$work/changelog" || fail "changelog.gz is not a gzip file"
newest=$(dpkg-parsechangelog -l "$work/changelog" -S Source)/$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$newest" = "$name/$version" ] || fail "the changelog's newest entry is for $newest, not $name/$version"
[ "$(od -An -tx1 -j4 -N4 "$changelog" | tr -d ' ')" = 00000000 ] ||
  fail "changelog.gz holds the time it was compressed"

# No licence has been chosen yet: the copyright file names the holder and
# says so.
copyright="$work/root/usr/share/doc/$name/copyright"
grep -qx 'Copyright: [0-9-]* the PLIXA serial utilities developers' "$copyright" ||
  fail "the copyright file does not name the PLIXA serial utilities developers as the holder"
grep -q 'No licence is granted yet' "$copyright" || fail "the copyright file does not say that no licence is granted yet"

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = "$name" ] || fail "Package is '$(field Package)', not $name"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$architecture" ] ||
  fail "Architecture is '$(field Architecture)', not $architecture"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>@]+@[^\>]+\>$ ]] ||
  fail "Maintainer '$(field Maintainer)' is not a name and an address"
[ -n "$(field Description)" ] || fail "the package has no Description"

# The dependencies are those dpkg-shlibdeps finds for the libraries the
# programs use: libc6 and libstdc++6 with the least version the programs need.
depends=$(field Depends)
for library in libc6 libstdc++6; do
  [[ ", $depends," == *", $library (>= "* ]] ||
    fail "Depends '$depends' does not name $library with a least version"
done

[ "$(field Recommends)" = git ] || fail "Recommends is '$(field Recommends)', not git"

# The postinst, the package's only maintainer script, as packaging/systemd
# has it, executable.
dpkg-deb -e "$package" "$work/control"
scripts=$(dpkg-deb --ctrl-tarfile "$package" | tar -t | grep -v -x -e ./ -e ./control -e ./md5sums | tr '\n' ' ')
[ "$scripts" = "./postinst " ] || fail "the package's maintainer scripts are '$scripts', not postinst alone"
[ -x "$work/control/postinst" ] || fail "the package's postinst is not executable"
cmp -s "$work/control/postinst" "$systemd_source/postinst" || fail "the package's postinst is not packaging/systemd/postinst"

echo "$(basename "$package"): Depends: $depends; Recommends: $(field Recommends)"
