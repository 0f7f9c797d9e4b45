# shellcheck shell=bash
# Wine helpers for the scripts: prefixes of the build's own and one
# persistent wineserver per prefix for a whole run, each stopped again by
# its own PID. Source this file; it defines wine_start, wine_server_start,
# wine_server_launch, wine_server_wait, wine_wait_idle, wine_boot,
# wine_no_crash_dialog, wine_unmanaged_windows, wine_settings_offline,
# wine_keep_desktop, wine_copy_prefix, wine_template_dir,
# wine_prefix_from_template, wine_keep_template, wine_pids,
# pid_cpu_seconds, pids_apart_from, wine_adopt_servers and wine_stop.

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver

# The servers started here: the prefix of each server's PID.
declare -gA wine_server_prefix_of=()

# wine_start <prefix> <logfile>: makes the prefix the one of this shell
# (WINEPREFIX), starts its server and makes (or updates) the prefix.
# Non-zero when the server does not come up.
wine_start() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  wine_server_start "$1" "$2" || return 1
  wine_boot "$1" "$2"
}

# wine_server_start <prefix> <logfile>: starts the prefix's server and waits
# until it takes connections; WINEPREFIX of this shell stays as it is.
# Non-zero when the server does not come up.
wine_server_start() {
  wine_server_launch "$1" "$2" && wine_server_wait "$1" "$2"
}

# wine_server_launch <prefix> <logfile>: starts the prefix's server without
# waiting for it (wine_server_wait waits), so that several servers come up
# at once.
wine_server_launch() {
  local prefix=$1 log=$2 pid
  mkdir -p "$prefix"
  # A second server for the prefix would exit at once.
  wine_wait_idle "$prefix" "$log"
  # Background processes of wine inherit our pipes and would keep a test
  # runner waiting: everything goes to the log file.
  # In the foreground (-f) the server's PID is the one just started, so
  # wine_stop never reaches the server of another prefix.
  WINEPREFIX="$prefix" "$WINESERVER" -f -p >>"$log" 2>&1 </dev/null &
  pid=$!
  wine_server_prefix_of[$pid]=$prefix
}

# wine_server_wait <prefix> <logfile>: waits until the server launched for
# the prefix takes connections. Non-zero (the server stopped) when it does
# not come up.
wine_server_wait() {
  local prefix=$1 log=$2 waited=0 pid p
  for p in "${!wine_server_prefix_of[@]}"; do
    [ "${wine_server_prefix_of[$p]}" = "$prefix" ] && pid=$p
  done
  [ -n "${pid:-}" ] || return 1
  # Wine programs started before the server listens would start servers
  # of their own. The server works in a folder of its own, where it makes
  # its socket.
  until [ -S "/proc/$pid/cwd/socket" ]; do
    if ! kill -0 "$pid" 2>/dev/null || ((waited >= 300)); then
      echo "wine: the server for $prefix did not start (log: $log)" >&2
      _wine_stop_server "$pid"
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# wine_wait_idle <prefix> <logfile>: waits until no server holds the prefix.
# A server another program started may still hold it: the build's own
# tools run under wine, and their server lingers a few seconds after the
# last of them ends (and writes the registry then). One that does not end
# in 30 s is stopped.
wine_wait_idle() {
  local prefix=$1 log=$2
  if ! WINEPREFIX="$prefix" timeout 30 "$WINESERVER" -w >>"$log" 2>&1 </dev/null; then
    echo "wine: a server still held $prefix after 30 s; stopping it" >>"$log"
    WINEPREFIX="$prefix" "$WINESERVER" -k >>"$log" 2>&1 </dev/null || true
  fi
}

# wine_boot <prefix> <logfile>: makes the prefix, or brings it up to date,
# through its running server, and turns wine's crash dialog off in it.
wine_boot() {
  local prefix=$1 log=$2
  if [ ! -f "$prefix/system.reg" ]; then
    echo "wine: creating the prefix $prefix"
    WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
      "$WINE64" wineboot -i >>"$log" 2>&1 </dev/null
  else
    # Without winemenubuilder, which the boot runs to write the prefix's
    # menus and file types into the home folder (for a desktop that the
    # tests have not): a boot then took 1.9-2.3 s of processor time
    # instead of 3.4-3.8 s. (The RPC service it started comes up when a
    # program first asks for it.)
    WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d "$WINE64" wineboot \
      >>"$log" 2>&1 </dev/null || true
  fi
  wine_no_crash_dialog "$prefix" "$log"
  wine_unmanaged_windows "$prefix" "$log"
}

# wine_keep_desktop <prefix> <logfile> <keeper> [<ready file>]: starts the
# keeper program (testing/tools/wine_desktop_keeper.cpp), when it was
# built, in the prefix, on the display of DISPLAY: it keeps the prefix's
# desktop program up until the prefix's server stops. Wine ends the
# desktop 1 s after the last program on it ended, and each batch's program
# then started it anew: 0.5 s of processor time a batch, and a program
# that starts while the desktop ends races its end. Without a ready file
# it does not wait for the keeper. With one (an absolute path), it waits
# until the keeper has made that file, the desktop up (at most 60 s; then
# non-zero): the desktop inherits the output of the program that starts
# it, and one started by a program whose output ctest reads through a
# pipe (a test listing) kept that pipe open while the keeper held it up:
# ctest waited for the pipe's end until its time-out (120 s).
wine_keep_desktop() {
  local prefix=$1 log=$2 keeper=$3 ready=${4:-} pid waited=0
  [ -f "$keeper" ] || return 0
  [ -n "$ready" ] && rm -f "$ready"
  WINEPREFIX="$prefix" WINEDEBUG=-all NBX_DESKTOP_READY=${ready:+Z:${ready//\//\\}} "$WINE64" "$keeper" \
    >>"$log" 2>&1 </dev/null &
  pid=$!
  [ -n "$ready" ] || return 0
  until [ -f "$ready" ]; do
    if ! kill -0 "$pid" 2>/dev/null || ((waited++ >= 600)); then
      echo "wine: the desktop of $prefix was not up after $((waited / 10)) s" >>"$log"
      return 1
    fi
    sleep 0.1
  done
}

# wine_unmanaged_windows <prefix> <logfile>: wine's X11 driver leaves the
# prefix's windows to no window manager. The virtual X servers run none,
# and with managed windows each hiding of a shown window waited 2 s for a
# manager's answer that never came (29 window tests of the script UI
# program: 34.9 s, unmanaged 7.9 s).
wine_unmanaged_windows() {
  local prefix=$1 log=$2
  if ! _wine_windows_unmanaged "$prefix"; then
    WINEPREFIX="$prefix" WINEDEBUG=-all "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' \
      /v Managed /t REG_SZ /d N /f >>"$log" 2>&1 </dev/null
  fi
}

# wine_no_crash_dialog <prefix> <logfile>: a crashed program then prints
# wine's report (the exception and a backtrace) and ends, where the dialog
# would keep it waiting for a click until its test's time-out.
# (user.reg holds the setting once a server has written it.)
wine_no_crash_dialog() {
  local prefix=$1 log=$2
  if ! _wine_crash_dialog_off "$prefix"; then
    WINEPREFIX="$prefix" WINEDEBUG=-all "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' \
      /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$log" 2>&1 </dev/null
  fi
}

# wine_settings_offline <prefix>: the settings of wine_no_crash_dialog and
# wine_unmanaged_windows written into the prefix's registry file while no
# server holds the prefix (a copy not yet started): "wine reg add" is a
# program under wine, some 0.3 s of processor time each.
wine_settings_offline() {
  local prefix=$1
  _wine_crash_dialog_off "$prefix" ||
    printf '\n[Software\\\\Wine\\\\WineDbg]\n"ShowCrashDialog"=dword:00000000\n' >>"$prefix/user.reg"
  _wine_windows_unmanaged "$prefix" ||
    printf '\n[Software\\\\Wine\\\\X11 Driver]\n"Managed"="N"\n' >>"$prefix/user.reg"
}

# _wine_crash_dialog_off <prefix> and _wine_windows_unmanaged <prefix>:
# whether the prefix's user.reg (as its server last wrote it) holds the
# setting.
_wine_crash_dialog_off() {
  awk '/^\[/ { in_key = ($0 ~ /^\[Software\\\\Wine\\\\WineDbg\]/) }
       in_key && /^"ShowCrashDialog"=dword:00000000/ { found = 1 }
       END { exit !found }' "$1/user.reg" 2>/dev/null
}
_wine_windows_unmanaged() {
  awk '/^\[/ { in_key = ($0 ~ /^\[Software\\\\Wine\\\\X11 Driver\]/) }
       in_key && /^"Managed"="N"/ { found = 1 }
       END { exit !found }' "$1/user.reg" 2>/dev/null
}

# wine_copy_prefix <from> <to>: replaces <to> with a copy of the prefix
# <from>, which no server may hold (a running server keeps registry changes
# in memory). Wine's programs and libraries (nearly all of a prefix's
# 700 MB), which nothing writes once the prefix is made, are hard links;
# everything else (the registry, settings files, the users' folders) is
# copied. A prefix names no path of its own, so the copy works where it is.
wine_copy_prefix() {
  local from=$1 to=$2
  rm -rf "$to" && mkdir -p "$to" || return 1
  (
    cd "$from" || exit 1
    find . -type d -print0 | (cd "$to" && xargs -0 mkdir -p) &&
      find . -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0 |
      xargs -0 -r cp -l --parents -t "$to" &&
      find . ! -type d ! \( -type f \( -iname '*.dll' -o -iname '*.exe' \) \) -print0 |
      xargs -0 -r cp -a --parents -t "$to"
  )
}

# The pristine prefix of this wine version, kept outside the work tree
# (NBX_WINE_TEMPLATE_DIR names another folder than ~/.cache/nbx): a fresh
# clone's build would make its prefix anew as it draws the patch tool's
# icon under wine (9-26 s at the end of the windows build), and a copy of
# the template takes 2 s. wine_template_dir prints its folder.
wine_template_dir() {
  local version
  version=$("$WINE64" --version 2>/dev/null) || return 1
  echo "${NBX_WINE_TEMPLATE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/nbx}/wineprefix-${version//[^A-Za-z0-9.]/_}"
}

# wine_prefix_from_template <prefix> <logfile>: a prefix not yet made is
# made as a copy of the template, when there is one.
wine_prefix_from_template() {
  local prefix=$1 log=$2 template
  [ -f "$prefix/system.reg" ] && return 0
  template=$(wine_template_dir) && [ -f "$template/system.reg" ] || return 0
  if wine_copy_prefix "$template" "$prefix" >>"$log" 2>&1; then
    echo "wine: $prefix copied from $template" >>"$log"
  else
    rm -rf "$prefix"
  fi
}

# wine_keep_template <prefix> <logfile>: keeps a copy of the prefix (made
# and idle, before any test ran in it) as the template, when there is none.
wine_keep_template() {
  local prefix=$1 log=$2 template
  template=$(wine_template_dir) || return 0
  [ -f "$template/system.reg" ] && return 0
  mkdir -p "$(dirname "$template")" || return 0
  if wine_copy_prefix "$prefix" "$template.part$BASHPID" >>"$log" 2>&1 &&
     mv -T "$template.part$BASHPID" "$template" 2>/dev/null; then
    echo "wine: $prefix kept as the template $template" >>"$log"
  fi
  rm -rf "$template.part$BASHPID"
}

# wine_pids <prefix...>: the PIDs of every wine process still running with
# one of the prefixes as its WINEPREFIX: the servers and wine's own
# programs (the desktop, services, devices), which no test runner waits for
# and whose time no runner's count holds. Only wine's: a shell that exported
# WINEPREFIX passes it to every program it starts (native builds, tests and
# fuzz targets beside the Windows tests), whose time is counted elsewhere.
# (A few processes in all, not one per process found: this is counted at
# the end of the Windows tests, when the run waits for it.)
wine_pids() {
  local -a pids patterns=()
  local p wine_dir
  wine_dir=$(dirname "$WINE64")
  for p; do patterns+=(-e "WINEPREFIX=$p"); done
  mapfile -t pids < <(grep -lzxF "${patterns[@]}" /proc/[0-9]*/environ 2>/dev/null |
    sed 's|^/proc/\([0-9]*\)/environ$|\1|')
  pids=("${pids[@]/#//proc/}")
  ((${#pids[@]})) && stat -c '%N' "${pids[@]/%//exe}" 2>/dev/null |
    sed -n "s|^'/proc/\([0-9]*\)/exe' -> '$wine_dir/.*|\1|p"
  return 0
}

# pid_cpu_seconds <pid...>: the processor time of those processes (user and
# system, with that of the children each waited for), in seconds.
pid_cpu_seconds() {
  local -a stats=("${@/#//proc/}")
  # (One cat for all: it reads past a process that has ended.)
  { ((${#stats[@]})) && cat "${stats[@]/%//stat}" 2>/dev/null; } |
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); split($0, f, " "); t += f[12] + f[13] + f[14] + f[15] }
      END { printf "%.1f\n", t / hz }'
}

# pids_apart_from <parent> <pid...>: those of the processes that are not
# children of <parent>, one a line. A shell gets the time of its children
# when it waits for them (bash waits for every background job); a process
# that outlived its parent (a server that a background shell started) is
# waited for by no shell of the run, and no shell's count holds its time.
pids_apart_from() {
  local parent=$1
  shift
  local -a stats=("${@/#//proc/}")
  { ((${#stats[@]})) && cat "${stats[@]/%//stat}" 2>/dev/null; } |
    awk -v parent="$parent" '{ pid = $1; sub(/^.*\) /, ""); split($0, f, " "); if (f[2] != parent) print pid }'
}

# wine_adopt_servers <file>: takes the servers that another shell started
# (wine_server_launch) as started here, so that wine_stop stops them: the
# file has a line per server, its PID and its prefix (tab-separated).
wine_adopt_servers() {
  local pid prefix
  [ -f "$1" ] || return 0
  while IFS=$'\t' read -r pid prefix; do
    [ -n "$pid" ] && wine_server_prefix_of[$pid]=$prefix
  done <"$1"
}

# wine_stop: stops every server started here, by its PID; all at once (one
# after the other, each server's end took most of a second).
wine_stop() {
  local pid
  local -a killing=()
  for pid in "${!wine_server_prefix_of[@]}"; do
    WINEPREFIX="${wine_server_prefix_of[$pid]}" "$WINESERVER" -k >/dev/null 2>&1 </dev/null &
    killing+=($!)
  done
  ((${#killing[@]})) && wait "${killing[@]}" 2>/dev/null
  for pid in "${!wine_server_prefix_of[@]}"; do _wine_stop_server "$pid"; done
}

# _wine_stop_server <pid>: stops one server started here.
_wine_stop_server() {
  local pid=$1
  WINEPREFIX="${wine_server_prefix_of[$pid]}" "$WINESERVER" -k >/dev/null 2>&1 || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset "wine_server_prefix_of[$pid]"
}
