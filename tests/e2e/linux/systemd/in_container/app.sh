#!/bin/bash
# An application that a service runs and that relaunches itself once through
# Lazarix, as the guide says: it starts Lazarix in a session of its own,
# waits until Lazarix holds on (the line "ready", or the end of the
# descriptor), then exits. Each generation appends a line to
# /lzout/<name>.log: "<generation> <control group> [<what it read>]";
# Lazarix's pid goes to /lzout/<name>.lazarix-pid and its step log to
# /lzout/<name>.lazarix.log.
#
#   app.sh <name> [generation]
#
# LZ_TAKE_PID=N: Lazarix gets pid N in the app's PID namespace.
# LZ_HOLD=1: the first generation, once Lazarix holds on, goes on running
#   until it is stopped, like an application saving its state.
# LZ_ONCE=1: a first generation started again (by the service's manager)
#   notes "again <control group>" and runs until it is stopped.
set -u
name=$1 generation=${2:-1}

# systemd's own hierarchy: the named one in a hybrid layout, else unified.
cgroup=$(sed -n 's/^[0-9]*:name=systemd://p' /proc/self/cgroup)
[ -n "$cgroup" ] || cgroup=$(sed -n 's/^0:://p' /proc/self/cgroup)

run_until_stopped() {
  trap 'exit 0' TERM
  sleep infinity &
  wait
}

if [ "$generation" != 1 ]; then
  echo "$generation $cgroup" >>"/lzout/$name.log"
  exit 0
fi
if [ "${LZ_ONCE:-}" = 1 ] && [ -e "/lzout/$name.started" ]; then
  echo "again $cgroup" >>"/lzout/$name.log"
  run_until_stopped
fi
touch "/lzout/$name.started"

ready=$(mktemp -u /tmp/lz-ready.XXXXXX)
mkfifo "$ready"
if [ -n "${LZ_TAKE_PID:-}" ]; then
  echo $((LZ_TAKE_PID - 1)) >/proc/sys/kernel/ns_last_pid
fi
LAZARIX_LOG=/lzout/$name.lazarix.log LAZARIX_READY_FD=3 setsid \
  /lz/build/lazarix -p $$ -x /bin/bash \
  -a "/lz/test/in_container/app.sh $name 2" 3>"$ready" &
echo $! >"/lzout/$name.lazarix-pid"
answer=
read -r -t 10 answer <"$ready"
rm -f "$ready"
echo "1 $cgroup ${answer:-eof}" >>"/lzout/$name.log"
[ "${LZ_HOLD:-}" = 1 ] && run_until_stopped
exit 0
