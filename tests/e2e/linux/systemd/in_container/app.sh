#!/bin/bash
# An application that a service runs and that relaunches itself once through
# Lazarix, as the guide says: it starts Lazarix in a session of its own,
# waits until Lazarix holds on (the line "ready", or the end of the
# descriptor), then exits. Each generation appends a line to
# /lzout/<name>.log: "<generation> <control group> [<what it read>]".
#
#   app.sh <name> [generation]
set -u
name=$1 generation=${2:-1}

# systemd's own hierarchy: the named one in a hybrid layout, else unified.
cgroup=$(sed -n 's/^[0-9]*:name=systemd://p' /proc/self/cgroup)
[ -n "$cgroup" ] || cgroup=$(sed -n 's/^0:://p' /proc/self/cgroup)

if [ "$generation" != 1 ]; then
  echo "$generation $cgroup" >>"/lzout/$name.log"
  exit 0
fi

ready=$(mktemp -u /tmp/lz-ready.XXXXXX)
mkfifo "$ready"
LAZARIX_READY_FD=3 setsid /lz/build/lazarix -p $$ -x /bin/bash \
  -a "/lz/test/in_container/app.sh $name 2" 3>"$ready" &
answer=
read -r -t 10 answer <"$ready"
rm -f "$ready"
echo "1 $cgroup ${answer:-eof}" >>"/lzout/$name.log"
exit 0
