#!/bin/bash
# The container's one test unit: starts a service of each kind (lz-page is
# the systemd page's, written before boot) whose
# application relaunches itself through Lazarix (app.sh), waits for each
# second generation, notes how each service ended, and powers off.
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
systemctl daemon-reload
systemctl start lz-control-group.service lz-mixed.service lz-refused.service \
  lz-page.service
systemd-run --quiet --unit=lz-transient $app transient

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

# Every second generation within 10 s of all.
names=(control-group mixed page refused transient user)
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
# What an instrumented build of the program reported, on its standard error.
journalctl --no-pager -o cat | grep -E 'Sanitizer|runtime error:' >"$out/sanitizers"
echo finished >"$out/driver.done"
systemctl poweroff --no-block
