# Wine helpers for the scripts: a prefix of the build's own and one
# persistent wineserver for a whole run, stopped again by its own PID.
# Source this file; it defines wine_start and wine_stop.

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver

wine_server_pid=""

# wine_start <prefix> <logfile>
wine_start() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  local log="$2"
  mkdir -p "$WINEPREFIX"
  # Background processes of wine inherit our pipes and would keep a test
  # runner waiting: everything goes to the log file.
  # In the foreground (-f) the server's PID is the one just started, so
  # wine_stop never reaches the server of another prefix.
  "$WINESERVER" -f -p >>"$log" 2>&1 </dev/null &
  wine_server_pid=$!
  sleep 0.3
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
    wine_server_pid=""
  fi
}
