# shellcheck shell=bash
# The phases of a run and the processor time each takes. Wall-clock times
# say little on a machine that others use at the same time; the processor
# time of a phase (user + system, of every process it ran and waited for)
# is what the phase costs wherever it runs. Source this file after setting
# $started (SECONDS at the start) and $logs; it defines step, measured,
# cpu_seconds, phase_start, phase_end, background_phase, join_phase and
# write_phases.

# Phases: "name<TAB>start<TAB>end<TAB>processor seconds", times in seconds
# since the start.
# shellcheck disable=SC2154  # ($started is the caller's)
phases=()
phase_name=""
phase_began=0

step() {
  echo
  echo "==== $* ($((SECONDS - started)) s)"
}

# cpu_seconds [pid]: the processor time of this shell (or of the shell with
# that PID) and of every process it waited for, in seconds. (A command
# substitution is a subshell of its own: it needs the PID of the shell it
# speaks of, taken outside it.)
cpu_seconds() {
  local hz pid=${1:-$BASHPID}
  hz=$(getconf CLK_TCK)
  # Fields from the state on (the name before it may hold spaces): 12 and
  # 13 are the shell's own user and system time, 14 and 15 its children's.
  awk -v hz="$hz" '{ sub(/^.*\) /, ""); split($0, f, " "); printf "%.1f\n", (f[12] + f[13] + f[14] + f[15]) / hz }' \
    "/proc/$pid/stat"
}

# measured <file> <command...>: runs the command (a program or a function)
# in a subshell that writes its processor time to <file>; returns the
# command's status.
measured() {
  local out=$1
  shift
  (
    "$@"
    rc=$?
    cpu_seconds "$BASHPID" >"$out"
    exit "$rc"
  )
}

phase_start() {
  step "$1"
  phase_name=$1
  phase_began=$((SECONDS - started))
}

# phase_end [files...]: ends the phase; its processor time is the sum of
# the files written by measured.
phase_end() {
  local cpu
  cpu=$(cat "$@" 2>/dev/null | awk '{ s += $1 } END { printf "%.1f", s }')
  phases+=("$phase_name	$phase_began	$((SECONDS - started))	$cpu")
}

# background_phase <id> <name> <command...>: runs the command (a program or
# a function) in the background as a phase of its own, beside what runs
# next: its output to $logs/<id>.out, its line of the table to
# $logs/phase-<id>.txt when it ends. Sets bg_pids[<id>].
declare -A bg_pids=()
background_phase() {
  local id=$1 name=$2 began=$((SECONDS - started))
  shift 2
  rm -f "$logs/phase-$id.txt"
  (
    "$@"
    rc=$?
    me=$BASHPID
    printf '%s\t%s\t%s\t%s\n' "$name" "$began" "$((SECONDS - started))" "$(cpu_seconds "$me")" \
      >"$logs/phase-$id.txt"
    exit "$rc"
  ) >"$logs/$id.out" 2>&1 &
  bg_pids[$id]=$!
}

# join_phase <id>: waits for a background phase and adds its line to the
# table; returns its command's status.
join_phase() {
  local id=$1 rc=0
  [ -n "${bg_pids[$id]:-}" ] || return 1
  wait "${bg_pids[$id]}" || rc=$?
  unset "bg_pids[$id]"
  [ -f "$logs/phase-$id.txt" ] && phases+=("$(cat "$logs/phase-$id.txt")")
  return "$rc"
}

# write_phases <file> <total processor seconds>: the phases, and the
# processor time no phase accounts for (setting up the wine slots: copying
# and booting prefixes; the script itself), as a table in <file>. (The
# Windows tests' phase counts the wine and X servers.) A negative rest is
# shown as it is: some time counted in two phases, or a phase's time
# missing from the total.
write_phases() {
  local file=$1 total=$2 sum=0
  {
    printf 'phase\tstart\tend\tprocessor_s\n'
    # In the order they started (phases run side by side).
    printf '%s\n' "${phases[@]}" | sort -t "$(printf '\t')" -k2,2n -s
    sum=$(printf '%s\n' "${phases[@]}" | awk -F'\t' '{ s += $4 } END { printf "%.1f", s }')
    printf 'other (wine slots set up, this script)\t0\t%s\t%s\n' "$((SECONDS - started))" \
      "$(awk -v t="$total" -v s="$sum" 'BEGIN { printf "%.1f", t - s }')"
  } >"$file"
}
