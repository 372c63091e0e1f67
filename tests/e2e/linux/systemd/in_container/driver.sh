#!/bin/bash
# The container's one test unit: starts a service of each kind (lz-page is
# the systemd page's, written before boot) whose
# application relaunches itself through Lazarix (app.sh), runs the service
# table (table.sh) beside them, waits for each second generation, notes how
# each service ended, and powers off.
set -u
out=/lzout
app="/bin/bash /lz/test/in_container/app.sh"

# KillMode=control-group (the default) and mixed kill what is left in the
# service's group when the main process ends. KillMode=process does not, and
# is what keeps Lazarix alive where the manager refuses to move it: an
# unprivileged system service has no right to start a scope.
unit() {  # name, settings...
  local name=$1
  shift
  {
    echo "[Service]"
    echo "ExecStart=$app $name"
    printf '%s\n' "$@"
  } >"/run/systemd/system/lz-$name.service"
}
unit control-group KillMode=control-group
unit mixed KillMode=mixed
unit refused KillMode=process User=lz
# Still starting while its application hands over: the scope must not wait
# for the service's start.
unit oneshot Type=oneshot
# A stop while the application hands over: it runs on until it is stopped.
unit stop KillMode=control-group Environment=LZ_HOLD=1
# The manager restarts the service whenever its main process ends; the
# application tries its own restart once, to other words than ExecStart=.
unit always Restart=always Environment=LZ_ONCE=1
# A service that runs its application in a PID namespace of its own, where
# Lazarix gets the pid that another service's main process has out here:
# the application is not the service's main process, so Lazarix stays in
# the service, and that other process is never touched.
cat >/run/systemd/system/lz-victim.service <<'UNIT'
[Service]
ExecStart=/bin/sleep infinity
UNIT
systemctl daemon-reload
systemctl start lz-victim.service
victim=$(systemctl show -P MainPID lz-victim.service)
echo "$victim" >"$out/victim.pid"
# The namespace's first process stays: its end would end Lazarix too.
cat >/run/systemd/system/lz-ns.service <<UNIT
[Service]
Environment=LZ_TAKE_PID=$victim
ExecStart=/usr/bin/unshare --pid --fork --mount-proc /bin/bash -c '$app ns & exec sleep infinity'
UNIT
bash /lz/test/in_container/table.sh units
systemctl daemon-reload
systemctl start --no-block lz-oneshot.service
systemctl start lz-control-group.service lz-mixed.service lz-refused.service \
  lz-ns.service lz-stop.service lz-always.service lz-page.service
systemd-run --quiet --unit=lz-transient $app transient
# The service table, beside the rest (table.sh).
bash /lz/test/in_container/table.sh run 2>>"$out/table.err" &
table=$!

# The user's manager starts at boot (lingering); its own socket shows it up.
user_run() {
  runuser -u lz -- env XDG_RUNTIME_DIR=/run/user/1000 "$@"
}
for _ in $(seq 200); do
  [ -S /run/user/1000/systemd/private ] && break
  sleep 0.05
done
user_run systemd-run --user --quiet --unit=lz-user $app user \
  2>>"$out/driver.log" ||
  systemctl status --no-pager --lines=20 user@1000.service >>"$out/driver.log"

# Stopped while it hands over, once Lazarix holds on: nothing of it may run
# on. Lazarix starts the successor before it exits, so once it has gone,
# only the successor's own process could still come.
for _ in $(seq 200); do
  grep -q '^1 ' "$out/stop.log" 2>/dev/null && break
  sleep 0.05
done
systemctl stop lz-stop.service
running() {  # text: how many processes' command lines hold it
  local n=0 f line
  for f in /proc/[0-9]*/cmdline; do
    line=$(tr '\0' ' ' <"$f" 2>/dev/null)
    [[ $line == *"$1"* ]] && n=$((n + 1))
  done
  echo $n
}
gone() {  # pid: waits until it has ended
  for _ in $(seq 200); do
    [ -d "/proc/$1" ] || return 0
    sleep 0.05
  done
}
gone "$(cat "$out/stop.lazarix-pid")"
for _ in $(seq 200); do
  [ "$(running 'app.sh stop')" = 0 ] && break
  sleep 0.05
done
running 'app.sh stop' >"$out/stop.running"

# Restart=always: the manager's own start of the application, and no other.
for _ in $(seq 200); do
  grep -q '^again ' "$out/always.log" 2>/dev/null && break
  sleep 0.05
done
gone "$(cat "$out/always.lazarix-pid")"
running 'app.sh always' >"$out/always.running"

# Every second generation within 10 s of all.
names=(control-group mixed page refused transient user ns oneshot)
for _ in $(seq 200); do
  waiting=0
  for name in "${names[@]}"; do
    grep -q '^2 ' "$out/$name.log" 2>/dev/null || waiting=1
  done
  [ $waiting = 0 ] && break
  sleep 0.05
done
for name in "${names[@]}"; do
  if [ "$name" = user ]; then
    state=$(user_run systemctl --user show -P ActiveState "lz-$name.service")
  else
    state=$(systemctl show -P ActiveState "lz-$name.service")
  fi
  echo "$name $state" >>"$out/units"
done
cat "/proc/$victim/cgroup" >"$out/victim.cgroup"
wait "$table"
# What an instrumented build of the program reported, on its standard error.
journalctl --no-pager -o cat | grep -E 'Sanitizer|runtime error:' >"$out/sanitizers"
echo finished >"$out/driver.done"
# The first process of lz-ns's PID namespace ignores the stop's SIGTERM.
systemctl kill --signal=SIGKILL lz-ns.service
systemctl poweroff --no-block
