#!/bin/bash
# The service table: services whose main process hands over to a successor
# through Lazarix (table_app.sh), under each Restart= setting, followed by
# systemctl start, restart and stop of the service, counting the
# application's instances after each.
#
#   table.sh units    writes the units (the caller reloads the manager: a
#                     reload while others hand over would stall their calls)
#   table.sh run      runs every row at once, in the background
#
# /lzout/table/<name> receives a row's results:
#   after <instances> <ActiveState> <MainPID> <pid of the newest instance>
#   start|restart|stop <instances>
set -u
out=/lzout
app=/lz/test/in_container/table_app.sh
mkdir -p "$out/table"

unit() {  # name mode [unit settings] -- service settings...
  local name=$1 mode=$2
  shift 2
  {
    echo "[Unit]"
    while [ $# -gt 0 ] && [ "$1" != -- ]; do echo "$1"; shift; done
    [ $# -gt 0 ] && shift
    echo "[Service]"
    echo "ExecStart=/bin/bash $app $name $mode"
    printf '%s\n' "$@"
  } >"/run/systemd/system/lz-t-$name.service"
}

rows=()
for restart in no on-failure on-success always; do
  for mode in exit force; do
    rows+=("$restart-$mode")
  done
done
rows+=(letters differ during during-differ burst)

if [ "${1:-}" = units ]; then
  for restart in no on-failure on-success always; do
    for mode in exit force; do
      unit "$restart-$mode" "$mode" -- "Restart=$restart"
    done
  done
  unit letters letters -- Restart=no
  unit differ differ -- Restart=no
  unit during during -- Restart=no
  unit during-differ during-differ -- Restart=no
  # Three starts in the interval: the fourth, the third hand-over's, fails.
  unit burst burst StartLimitBurst=3 StartLimitIntervalSec=60 -- Restart=no
  unit worker worker --
  # Help, the version and an explanation stay in the service that runs
  # them: no scope is started for them.
  cat >/run/systemd/system/lz-version.service <<'UNIT'
[Service]
Type=oneshot
Environment=LAZARIX_LOG=/lzout/version.lazarix.log
ExecStart=/lz/build/lazarix --version
ExecStart=/lz/build/lazarix --help
ExecStart=/lz/build/lazarix --explain --pid 1 -- /bin/true
UNIT
  exit 0
fi

instances() {  # name: processes that run table_app.sh for it
  # Read with builtins only: a scan of every process stays cheap. A
  # subshell of an instance (a command substitution) is the instance.
  local f pid ppid n=0 words
  local -A found=()
  for f in /proc/[0-9]*/cmdline; do
    { mapfile -d '' -t words <"$f"; } 2>/dev/null || continue
    [ "${words[0]:-}" = /bin/bash ] && [ "${words[1]:-}" = "$app" ] &&
      [ "${words[2]:-}" = "$1" ] || continue
    pid=${f#/proc/}
    found[${pid%/cmdline}]=1
  done
  for pid in "${!found[@]}"; do
    { read -r _ _ _ ppid _ <"/proc/$pid/stat"; } 2>/dev/null || continue
    [ -n "${found[$ppid]:-}" ] || n=$((n + 1))
  done
  echo $n
}

# Each wait below gives up after 30 s: the suite's own time limit is the
# container's.
lazarix_gone() {  # name: once each Lazarix it ran has ended
  local pid end=$((SECONDS + 30))
  while [ ! -s "$out/$1.lazarix-pids" ] && [ $SECONDS -lt $end ]; do
    sleep 0.05
  done
  for pid in $(cat "$out/$1.lazarix-pids" 2>/dev/null); do
    while [ -d "/proc/$pid" ] && [ $SECONDS -lt $end ]; do
      sleep 0.05
    done
  done
}

settle() {  # name: until an instance runs and no restart of the manager's is due
  local end=$((SECONDS + 30))
  while [ $SECONDS -lt $end ]; do
    [ "$(instances "$1")" -ge 1 ] &&
      [ "$(systemctl show -P SubState "lz-t-$1.service")" != auto-restart ] &&
      break
    sleep 0.05
  done
}

until_file() {  # path [content]: once the file exists (and holds content)
  local end=$((SECONDS + 30))
  while [ $SECONDS -lt $end ]; do
    if [ -e "$1" ] && { [ $# = 1 ] || [ "$(cat "$1")" = "$2" ]; }; then
      return
    fi
    sleep 0.05
  done
}

row() {  # name
  local name=$1 unit=lz-t-$1.service result=$out/table/$1
  case $name in
    during*)
      until_file "$out/$name.before"
      systemctl start "$unit"
      touch "$out/$name.go"
      ;;
    burst)
      until_file "$out/burst.count" 6
      ;;
  esac
  lazarix_gone "$name"
  settle "$name"
  echo "after $(instances "$name") $(systemctl show -P ActiveState "$unit")" \
    "$(systemctl show -P MainPID "$unit")" \
    "$(tail -n 1 "$out/$name.log" | cut -d' ' -f1)" >>"$result"
  if [ "$name" = burst ]; then
    # The limit holds for its interval: a start of the operator's follows
    # reset-failed.
    systemctl reset-failed "$unit"
  fi
  for verb in start restart stop; do
    systemctl "$verb" "$unit"
    echo "$verb $(instances "$name")" >>"$result"
  done
}

worker_row() {
  local result=$out/table/worker
  lazarix_gone worker
  local end=$((SECONDS + 30))
  while ! grep -q ' worker successor$' "$out/worker.log" 2>/dev/null &&
    [ $SECONDS -lt $end ]; do
    sleep 0.05
  done
  echo "after $(instances worker) $(systemctl show -P ActiveState lz-t-worker.service)" >>"$result"
  systemctl stop lz-t-worker.service
  echo "stop $(instances worker)" >>"$result"
}

for name in "${rows[@]}" worker; do
  systemctl start --no-block "lz-t-$name.service"
done
for name in "${rows[@]}"; do
  row "$name" &
done
worker_row &
wait

systemctl start lz-version.service
systemctl show -P Result lz-version.service >"$out/version.result"
journalctl --no-pager -o cat | grep -c 'hand-over from lz-version' >"$out/version.scopes"
echo finished >"$out/table.done"
