#!/usr/bin/env bash
# Makes, once, the minimal Debian 12 root that the service manager tests boot
# with systemd as PID 1, and prints its path. Later runs find it in the cache
# and print the path at once; a change of the recipe below changes its name.
#
#   container_root.sh [cache-dir]     default: $LAZARIX_TEST_CACHE, else
#                                     /var/cache/lazarix-tests
#
# Needs root and debootstrap; the Debian mirror is the one apt uses here.
# Concurrent runs wait for one another's build; a broken build leaves nothing.
set -euo pipefail

recipe=bookworm-systemd-2
cache=${1:-${LAZARIX_TEST_CACHE:-/var/cache/lazarix-tests}}
root=$cache/$recipe

fail() { echo "container_root: $*" >&2; exit 1; }
[ -f "$root/.complete" ] && { echo "$root"; exit 0; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || fail "debootstrap is missing (./scripts/install-deps)"

mirror() {
  local m
  m=$(grep -h -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk '{print $2}' | grep -v security | head -n 1 || true)
  [ -n "$m" ] || m=$(grep -h -E '^deb ' /etc/apt/sources.list 2>/dev/null |
    awk '{print $2}' | head -n 1 || true)
  echo "$m"
}

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock -w 900 9 || fail "another build of $root holds $cache/.lock"
[ -f "$root/.complete" ] && { echo "$root"; exit 0; }

# What a killed build left (debootstrap may have left proc and sys mounted
# in it): never followed into another file system.
discard() {
  umount --recursive --lazy "$1/root/proc" "$1/root/sys" 2>/dev/null || true
  rm -rf --one-file-system "$1"
}
for stale in "$cache"/.build.*; do
  [ -d "$stale" ] && discard "$stale"
done

m=$(mirror)
[ -n "$m" ] || fail "no Debian mirror in the apt sources"
work=$(mktemp -d "$cache/.build.XXXXXX")
trap 'discard "$work"' EXIT
log=$cache/$recipe.log
echo "container_root: making $root from $m (once, about a minute)" >&2
# dbus: the system bus, through which a manager refuses an unprivileged
# caller, and which logind needs; libpam-systemd: a user's manager gets its
# runtime directory.
timeout 900 debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,libpam-systemd \
  bookworm "$work/root" "$m" >"$log" 2>&1 ||
  { tail -n 20 "$log" >&2; fail "debootstrap failed (log: $log)"; }
# A user whose manager runs from boot (lingering), for the user services.
chroot "$work/root" useradd --create-home --uid 1000 --shell /bin/bash lz >>"$log" 2>&1 ||
  fail "useradd failed (log: $log)"
mkdir -p "$work/root/var/lib/systemd/linger"
touch "$work/root/var/lib/systemd/linger/lz"
rm -rf "$work/root/var/cache/apt/archives"/*.deb
touch "$work/root/.complete"
mv "$work/root" "$root"
echo "$root"
