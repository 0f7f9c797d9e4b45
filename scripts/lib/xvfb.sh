# shellcheck shell=bash
# Virtual X servers for the scripts, each on a display number it picks
# itself. Source this file; it defines xvfb_start, xvfb_new, xvfb_launch,
# xvfb_new_several and xvfb_stop.

xvfb_pids=()

# xvfb_new <logfile> <variable>: starts one more Xvfb, waits until it
# reports its display and sets the named variable to it (":N"). Non-zero
# when it does not come up.
xvfb_new() {
  local -n xvfb_new_out=$2
  local -a xvfb_new_displays
  xvfb_new_several "$1" 1 xvfb_new_displays
  ((${#xvfb_new_displays[@]})) || return 1
  # shellcheck disable=SC2034  # (the caller's variable, by name)
  xvfb_new_out=${xvfb_new_displays[0]}
}

# Xvfbs started and not yet waited for (xvfb_launch), oldest first: the
# file each writes its display to, and its PID.
xvfb_launched_files=()
xvfb_launched_pids=()

# xvfb_launch <logfile> <count>: starts <count> more Xvfbs without waiting
# for them. Each takes a second or more to come up (it compiles its
# keyboard map), several under load: started early, they come up beside
# other work. xvfb_new_several (and xvfb_new, xvfb_start) take them.
xvfb_launch() {
  local log=$1 count=$2 i file
  for ((i = 0; i < count; i++)); do
    file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$file" >>"$log" 2>&1 </dev/null &
    xvfb_pids+=($!)
    xvfb_launched_pids+=($!)
    xvfb_launched_files+=("$file")
  done
}

# xvfb_new_several <logfile> <count> <array>: <count> more Xvfbs, those
# launched before first (xvfb_launch) and the rest started now, all at
# once; waits for each to report its display and sets the named array to
# the displays (":N") of those that came up. Non-zero when one did not.
xvfb_new_several() {
  local log=$1 count=$2 i waited up status=0 number
  local -n xvfb_several_out=$3
  xvfb_several_out=()
  ((count > ${#xvfb_launched_pids[@]})) && xvfb_launch "$log" $((count - ${#xvfb_launched_pids[@]}))
  for ((i = 0; i < count; i++)); do
    # The number is written once the server accepts clients; read takes it
    # only once its line is whole. (No process per look: under load they
    # were most of a second per server.)
    waited=0 up=1
    until read -r number <"${xvfb_launched_files[i]}" 2>/dev/null; do
      if ! kill -0 "${xvfb_launched_pids[i]}" 2>/dev/null || ((waited >= 300)); then
        echo "xvfb: a virtual X server did not start (log: $log)" >&2
        kill "${xvfb_launched_pids[i]}" 2>/dev/null || true
        status=1 up=0
        break
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
    ((up)) && xvfb_several_out+=(":$number")
    rm -f "${xvfb_launched_files[i]}"
  done
  xvfb_launched_files=("${xvfb_launched_files[@]:count}")
  xvfb_launched_pids=("${xvfb_launched_pids[@]:count}")
  return $status
}

# xvfb_start <logfile>: starts Xvfb and exports DISPLAY for it.
xvfb_start() {
  local display
  xvfb_new "$1" display || return 1
  DISPLAY=$display
  export DISPLAY
}

# xvfb_stop: stops every server started here.
xvfb_stop() {
  local pid
  for pid in "${xvfb_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -f "${xvfb_launched_files[@]}"
  xvfb_pids=() xvfb_launched_files=() xvfb_launched_pids=()
}
