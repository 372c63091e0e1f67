# The cases run in the test machine, one function each: case_<name>. A case
# passes when its function returns 0; what it prints is shown when it fails.
# Each runs in a fresh shell with the helpers below and a scratch folder $W.

LZ=/t/bin/lazarix
# The reports one reader must see, at least, in a window of PROBE_MS from a
# device that emits every 50 ms, even on a slow emulated machine.
PROBE_MS=600
MIN_REPORTS=3

run_case() {
  W=$(mktemp -d)
  # A failing case leaves nothing running into the next one.
  trap 'kill -9 $target $lz 2>/dev/null' EXIT
  case_$1
}

fail() {
  echo "$*"
  exit 1
}

# Waits until process $1 holds a pidfd: it has opened the named process.
armed() {
  for _ in $(seq 1000); do
    ls -l "/proc/$1/fd" 2>/dev/null | grep -q pidfd && return 0
    sleep 0.01
  done
  fail "process $1 never opened the named process"
}

# How many input devices process $1 holds open.
devices_held() {
  ls -l "/proc/$1/fd" 2>/dev/null | grep -c /dev/input
}

# "name=N ..." from event_probe; prints N for the device named $2.
reports() {
  echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"
}

expect_blocked() {  # $1: event_probe's line taken during a -d wait
  [ "$(reports "$1" vm-touchscreen)" = 0 ] || fail "touch went through: $1"
  [ "$(reports "$1" vm-keyboard)" -ge $MIN_REPORTS ] || fail "keys held: $1"
  [ "$(reports "$1" vm-touchpad)" -ge $MIN_REPORTS ] ||
    fail "touchpad held: $1"
}

expect_touch() {  # $1: event_probe's line; touch must flow
  [ "$(reports "$1" vm-touchscreen)" -ge $MIN_REPORTS ] ||
    fail "touch still held: $1"
}

# Successors run detached: waits up to 5 s for the file $1 they write.
wait_for_file() {
  for _ in $(seq 100); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  fail "no successor wrote $1"
}

# The successor runs detached: waits for its report in $W/state, which must
# show the named process ended (a zombie of this shell, or reaped).
expect_ended_for_successor() {
  wait_for_file $W/state
  case "$(cat $W/state)" in
    Z | gone) ;;
    *) fail "the successor saw the process in state $(cat $W/state)" ;;
  esac
}

# Touch lock.

case_touch_blocked_during_wait_keys_flow() {
  sleep 60 &
  target=$!
  $LZ -d -p $target -t 30000 -x /bin/true &
  lz=$!
  armed $lz
  # The touchscreen only: the keyboard and touchpad were let go at once.
  [ "$(devices_held $lz)" = 1 ] || fail "holds $(devices_held $lz) devices"
  seen=$(event_probe $PROBE_MS vm-touchscreen vm-keyboard vm-touchpad)
  kill $target
  wait $lz || fail "exit $?"
  expect_blocked "$seen"
}

case_touch_flows_once_the_process_ended() {
  sleep 60 &
  target=$!
  $LZ -d -p $target -t 30000 -x /bin/true \
    -c "list_fds >$W/fds; event_probe $PROBE_MS vm-touchscreen >$W/after" &
  lz=$!
  armed $lz
  kill $target
  wait $lz || fail "exit $?"
  expect_touch "$(cat $W/after)"
  ! grep /dev/input $W/fds || fail "the interpreter inherited a device"
}

case_touch_flows_after_a_forced_termination() {
  sleep 60 &
  target=$!
  $LZ -d -f -p $target -t 2000 -x /bin/true \
    -c "event_probe $PROBE_MS vm-touchscreen >$W/after" &
  lz=$!
  armed $lz
  seen=$(event_probe 400 vm-touchscreen vm-keyboard vm-touchpad)
  wait $lz || fail "exit $?"
  wait $target
  [ $? = 137 ] || fail "the target was not killed"
  expect_blocked "$seen"
  expect_touch "$(cat $W/after)"
}

case_touch_flows_before_the_timeout_message() {
  sleep 60 &
  target=$!
  out=$(stall_stderr "event_probe $PROBE_MS vm-touchscreen" \
    $LZ -d -p $target -t 300 -x /bin/true)
  kill $target
  echo "$out"
  expect_touch "$(echo "$out" | head -n 1)"
  echo "$out" | grep -qx held || fail "the message was not pending"
  echo "$out" | grep -q '^stderr Lazarix: ' || fail "no message"
  echo "$out" | grep -qx 'exit 1' || fail "wrong exit"
}

case_nothing_grabbed_without_d() {
  sleep 60 &
  target=$!
  $LZ -p $target -t 30000 -x /bin/true &
  lz=$!
  armed $lz
  [ "$(devices_held $lz)" = 0 ] || fail "opened input devices"
  seen=$(event_probe $PROBE_MS vm-touchscreen vm-keyboard)
  kill $target
  wait $lz || fail "exit $?"
  expect_touch "$seen"
}

case_killed_during_the_wait_releases_touch() {
  sleep 60 &
  target=$!
  $LZ -d -p $target -t 30000 -x /bin/true &
  lz=$!
  armed $lz
  seen=$(event_probe 400 vm-touchscreen vm-keyboard vm-touchpad)
  kill -9 $lz
  wait $lz
  after=$(event_probe $PROBE_MS vm-touchscreen)
  kill $target
  expect_blocked "$seen"
  expect_touch "$after"
}

case_component_nests_and_children_inherit_no_device() {
  out=$(touch_lock_driver disable disable enable probe children enable probe \
    enable disable probe release probe)
  echo "$out"
  probes=$(echo "$out" | sed -n 's/^vm-touchscreen=//p' | tr '\n' ' ')
  # Held until the matching enable; an extra enable changes nothing; a
  # release without an enable ends the grab too.
  set -- $probes
  [ $# = 4 ] && [ "$1" = 0 ] && [ "$2" -ge $MIN_REPORTS ] && [ "$3" = 0 ] &&
    [ "$4" -ge $MIN_REPORTS ] || fail "touch seen: $probes"
  ! echo "$out" | grep /dev/input || fail "a child inherited a device"
}

case_ready_comes_once_the_process_is_held() {
  sleep 60 &
  target=$!
  mkfifo $W/ready
  # The caller's end is opened first, so that the program's open of the
  # other end does not wait for it.
  exec 4<>$W/ready
  LAZARIX_READY_FD=3 $LZ -d -p $target -t 30000 -x /bin/true 3>$W/ready &
  lz=$!
  exec 4<$W/ready
  read -r line <&4 || fail "end of file before ready"
  [ "$line" = ready ] || fail "read: $line"
  # At that moment the process is held and touch already locked.
  ls -l /proc/$lz/fd | grep -q pidfd || fail "ready before the open"
  seen=$(event_probe $PROBE_MS vm-touchscreen vm-keyboard vm-touchpad)
  kill $target
  wait $lz || fail "exit $?"
  expect_blocked "$seen"
}

# Waiting and terminating on this kernel.

case_waits_for_the_process_to_end() {
  sleep 1 &
  target=$!
  $LZ -p $target -t 10000 -x state_of -a "$target $W/state" ||
    fail "exit $?"
  expect_ended_for_successor
}

case_terminated_process_gone_before_the_successor() {
  sleep 60 &
  target=$!
  $LZ -f -p $target -t 300 -x state_of -a "$target $W/state" ||
    fail "exit $?"
  wait $target
  [ $? = 137 ] || fail "not killed"
  expect_ended_for_successor
}

case_pidfds_refused_waits_and_terminates_by_number() {
  # As under a container's seccomp profile: pidfd_open fails, and the
  # process is still waited for, and terminated with -f.
  sleep 1 &
  target=$!
  no_pidfd EPERM $LZ -p $target -t 10000 -x state_of -a "$target $W/state" ||
    fail "waiting: exit $?"
  expect_ended_for_successor
  rm $W/state
  sleep 60 &
  target=$!
  no_pidfd ENOSYS $LZ -f -p $target -t 300 -x state_of -a "$target $W/state" ||
    fail "terminating: exit $?"
  wait $target
  [ $? = 137 ] || fail "not killed"
  expect_ended_for_successor
}

case_own_pid_is_not_waited_for() {
  # Waited for and killed, the program would end by SIGKILL after 3 s.
  sh -c "exec $LZ -f -p \$\$ -t 3000 -x mark -a $W/mark own" ||
    fail "exit $?"
  wait_for_file $W/mark
  [ "$(cat $W/mark)" = own ] || fail "no successor"
}

case_younger_process_is_not_waited_for() {
  # A stranger takes the named pid after the program started: it holds
  # nothing for it, so launches at once and never kills it. The armed
  # signal comes after the open, never while the program is held before it.
  out=$(younger_stranger 30000 $LZ -f -p 30000 -t 3000 -x mark -a $W/mark)
  status=$?
  [ "$out" = "exit 0 stranger alive ready after" ] ||
    fail "status $status: $out"
  wait_for_file $W/mark
}

case_descriptors_closed_for_the_successor() {
  sleep 60 &
  target=$!
  (
    exec 7>$W/held
    $LZ -d -f -p $target -t 300 -x successor -a $W/report
  ) || fail "exit $?"
  wait_for_file $W/report
  [ "$(head -n 1 $W/report)" = "fds 0 1 2" ] ||
    fail "successor holds $(head -n 1 $W/report)"
}
