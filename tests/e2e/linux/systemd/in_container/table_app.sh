#!/bin/bash
# An application for the service table (table.sh): a service runs it, and
# its first instance relaunches itself through Lazarix with the long
# options. Every instance notes "<pid> <control group> <mode>" in
# /lzout/<name>.log; one that hands over no more runs until it is stopped.
# Lazarix's pids go to /lzout/<name>.lazarix-pids, its step log to
# /lzout/<name>.lazarix.log.
#
#   table_app.sh <name> <mode> [word]
#
# Modes (the first instance's; later ones only run):
#   exit    hands over to its own words, the unit's ExecStart=, and exits 0
#   force   the same with --force, and runs on until Lazarix kills it
#   differ  hands over to its words and one more, and exits 0
#   during  as exit, with a --before that waits until the driver has started
#           the service (/lzout/<name>.before, then /lzout/<name>.go)
#   during-differ  the same, to its words and one more
#   letters as exit, through the single-letter options
#   burst   every instance hands over to its own words, six times in all
#   worker  the main process starts a worker that hands over to a successor
#           of its own (worker-child), and runs on
set -u
name=$1 mode=$2
out=/lzout
self=/lz/test/in_container/table_app.sh

cgroup=$(sed -n 's/^[0-9]*:name=systemd://p' /proc/self/cgroup)
[ -n "$cgroup" ] || cgroup=$(sed -n 's/^0:://p' /proc/self/cgroup)
echo "$$ $cgroup $mode${3:+ $3}" >>"$out/$name.log"

run_until_stopped() {
  trap 'exit 0' TERM
  sleep infinity &
  wait
}

hand_over() {  # Lazarix's options and words after --pid, or -p and -x's
  local ready answer= pid=--pid
  [ "$mode" = letters ] && pid=-p
  ready=$(mktemp -u /tmp/lz-ready.XXXXXX)
  mkfifo "$ready"
  LAZARIX_LOG=$out/$name.lazarix.log LAZARIX_READY_FD=3 setsid \
    /lz/build/lazarix $pid $$ "$@" 3>"$ready" &
  echo $! >>"$out/$name.lazarix-pids"
  read -r -t 10 answer <"$ready"
  rm -f "$ready"
}

case $mode in
  burst)
    count=$(cat "$out/$name.count" 2>/dev/null || echo 0)
    if [ "$count" -lt 6 ]; then
      echo $((count + 1)) >"$out/$name.count"
      hand_over --timeout infinite -- /bin/bash "$self" "$name" burst
      exit 0
    fi
    run_until_stopped
    ;;
  worker-child)
    hand_over --timeout infinite -- /bin/bash "$self" "$name" worker successor
    exit 0
    ;;
esac
[ -e "$out/$name.started" ] && run_until_stopped
touch "$out/$name.started"
case $mode in
  exit)
    hand_over --timeout infinite -- /bin/bash "$self" "$name" exit
    ;;
  letters)
    hand_over -t 30000 -x /bin/bash -a "$self $name letters"
    ;;
  force)
    hand_over --timeout 0 --force -- /bin/bash "$self" "$name" force
    run_until_stopped
    ;;
  differ)
    hand_over --timeout infinite -- /bin/bash "$self" "$name" differ successor
    ;;
  during | during-differ)
    more=()
    [ "$mode" = during-differ ] && more=(successor)
    hand_over --timeout infinite --before "touch $out/$name.before; \
for i in \$(seq 400); do [ -e $out/$name.go ] && break; sleep 0.05; done" \
      -- /bin/bash "$self" "$name" "$mode" "${more[@]}"
    ;;
  worker)
    /bin/bash "$self" "$name" worker-child &
    run_until_stopped
    ;;
esac
exit 0
