# shellcheck shell=bash
# Virtual X servers for the scripts, each on a display number it picks
# itself. Source this file; it defines xvfb_start, xvfb_new and xvfb_stop.

xvfb_pids=()

# xvfb_new <logfile> <variable>: starts one more Xvfb, waits until it
# reports its display and sets the named variable to it (":N"). Non-zero
# when it does not come up.
xvfb_new() {
  local log="$1" display_file waited=0 pid
  local -n xvfb_display_out=$2
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >>"$log" 2>&1 \
    </dev/null &
  pid=$!
  xvfb_pids+=("$pid")
  # The number is written once the server accepts clients.
  until [ -s "$display_file" ] && [ "$(tail -c 1 "$display_file" | od -An -c | tr -d ' ')" = '\n' ]; do
    if ! kill -0 "$pid" 2>/dev/null || ((waited >= 300)); then
      echo "xvfb: the virtual X server did not start (log: $log)" >&2
      rm -f "$display_file"
      kill "$pid" 2>/dev/null || true
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  # shellcheck disable=SC2034  # (the caller's variable, by name)
  xvfb_display_out=":$(tr -d '\n' <"$display_file")"
  rm -f "$display_file"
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
  xvfb_pids=()
}
