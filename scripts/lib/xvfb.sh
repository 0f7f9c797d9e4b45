# shellcheck shell=bash
# A virtual X server for the scripts, on a display number it picks itself.
# Source this file; it defines xvfb_start and xvfb_stop.

xvfb_pid=""

# xvfb_start <logfile>: starts Xvfb, waits until it reports its display and
# exports DISPLAY. Non-zero when it does not come up.
xvfb_start() {
  local log="$1" display_file waited=0
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >>"$log" 2>&1 \
    </dev/null &
  xvfb_pid=$!
  # The number is written once the server accepts clients.
  until [ -s "$display_file" ] && [ "$(tail -c 1 "$display_file" | od -An -c | tr -d ' ')" = '\n' ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || ((waited >= 300)); then
      echo "xvfb: the virtual X server did not start (log: $log)" >&2
      rm -f "$display_file"
      xvfb_stop
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  DISPLAY=":$(tr -d '\n' <"$display_file")"
  export DISPLAY
  rm -f "$display_file"
}

xvfb_stop() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
