#!/usr/bin/env bash
# Builds python3-lazarix: the Python client as Debian ships Python modules, a
# package of its own named after the module (Architecture all, Section
# python) beside the program's package, which it depends on. Its version,
# maintainer, copyright and changelog are the program package's.
#
#   python3_lazarix_deb.sh PROGRAM_DEB DOC_DIR MODULE OUT_DIR
#
# DOC_DIR holds the program package's copyright and changelog.Debian.gz.
# Dated SOURCE_DATE_EPOCH, so the same input gives the same bytes. Prints the
# path of the package.
set -euo pipefail
[ $# -eq 4 ] || { sed -n '2,12s/^# \{0,1\}//p' "$0" >&2; exit 2; }
program_deb=$1 doc_dir=$2 module=$3 out=$4
: "${SOURCE_DATE_EPOCH:?}"

version=$(dpkg-deb -f "$program_deb" Version)
maintainer=$(dpkg-deb -f "$program_deb" Maintainer)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/python3-lazarix
doc=$root/usr/share/doc/python3-lazarix
install -d -m 0755 "$root/DEBIAN" "$root/usr/lib/python3/dist-packages" "$doc"
install -m 0644 "$module" "$root/usr/lib/python3/dist-packages/lazarix.py"
install -m 0644 "$doc_dir/copyright" "$doc_dir/changelog.Debian.gz" "$doc/"
size=$(du -k -s --apparent-size "$root/usr" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: python3-lazarix
Source: lazarix
Version: $version
Architecture: all
Maintainer: $maintainer
Installed-Size: $size
Depends: python3:any (>= 3.10), lazarix (>= $version)
Section: python
Priority: optional
Description: restart a Python application in one call through Lazarix
 The lazarix module starts the Lazarix program for the running process and
 waits until Lazarix holds it: lazarix.restart_and_exit() then ends the
 process, and Lazarix starts the same command line anew once it has ended.
 A failure raises lazarix.RestartError, and the application goes on.
CONTROL
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) \
  >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
target=$out/python3-lazarix_${version}_all.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$target" >/dev/null
echo "$target"
