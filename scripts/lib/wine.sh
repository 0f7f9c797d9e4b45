# Wine helpers for the scripts: a prefix of the build's own and one
# persistent wineserver for a whole run, stopped again by its own PID.
# Source this file; it defines wine_start and wine_stop.

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver

wine_server_pid=""

# wine_start <prefix> <logfile>: starts the prefix's server, waits until it
# takes connections, and makes (or updates) the prefix. Non-zero when the
# server does not come up.
wine_start() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  local log="$2" waited=0
  mkdir -p "$WINEPREFIX"
  # Background processes of wine inherit our pipes and would keep a test
  # runner waiting: everything goes to the log file.
  # In the foreground (-f) the server's PID is the one just started, so
  # wine_stop never reaches the server of another prefix.
  "$WINESERVER" -f -p >>"$log" 2>&1 </dev/null &
  wine_server_pid=$!
  # Wine programs started before the server listens would start servers
  # of their own. The server works in a folder of its own, where it makes
  # its socket.
  until [ -S "/proc/$wine_server_pid/cwd/socket" ]; do
    if ! kill -0 "$wine_server_pid" 2>/dev/null || ((waited >= 300)); then
      echo "wine: the server for $WINEPREFIX did not start (log: $log)" >&2
      wine_stop
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the prefix $WINEPREFIX"
    WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE64" wineboot -i >>"$log" 2>&1 </dev/null
  else
    "$WINE64" wineboot >>"$log" 2>&1 </dev/null || true
  fi
}

wine_stop() {
  if [ -n "$wine_server_pid" ]; then
    WINEPREFIX="$WINEPREFIX" "$WINESERVER" -k >/dev/null 2>&1 || true
    kill "$wine_server_pid" 2>/dev/null || true
    wait "$wine_server_pid" 2>/dev/null || true
    wine_server_pid=""
  fi
}
