# shellcheck shell=bash
# Runs the tests ctest lists in a few processes per test program instead of
# one process per test: a program starts once for a batch of its tests
# (--gtest_filter=A.x:B.y:...), batches of all programs run in parallel.
# Starting a process is most of what a test costs under the sanitizers and
# far more under wine, so this is the cheap way through thousands of tests.
# ctest stays the one list of tests and of their properties: the batches are
# made from `ctest --show-only=json-v1` with the caller's selection (labels),
# and run with each test's environment, working folder, resource lock and
# time-out. ctest itself re-runs, each in its own process, every test that
# failed in its batch and every test its batch did not reach.
#
# Source this file; it defines run_test_batches, list_test_folders and
# batch_failures.
#
# run_test_batches <preset> <jobs> <logs folder> <retry> [ctest selection...]
#   retry "once": a test that fails once runs once more on its own and
#   passes if it then passes; it is named in $BATCH_REPEATED and in the
#   repeat history (_nbx_repeat_history), and a test that needed a repeat
#   in an earlier one of the last ten runs fails this one;
#   "never": a test that fails in its batch fails the run, and runs once
#   more on its own only to show whether it fails there too.
#   Either way, a test that ran past its time-out, and a test during which
#   its program printed wine's report of an unhandled exception, fails the
#   run at once: no repeat absorbs a hang or a crash.
#   Wine slots: when the array BATCH_SLOTS names wine prefixes (each with
#   its own server running) and BATCH_SLOT_DISPLAYS an X display for each,
#   every batch runs alone in a free slot: with the WINEPREFIX of its
#   command replaced by the slot's and DISPLAY set to the slot's. At most
#   one batch per slot runs at once (fewer jobs than <jobs> when there are
#   fewer slots). Programs of several batches on one display took the
#   activation from each other's windows (a full-screen window minimised,
#   a UI thread hung in the input method's window procedure), and one
#   wine server answers its prefix's programs one call at a time. Tests
#   labelled "prefix" (what their lock guards belongs to one slot: a
#   registry key or a folder on drive C: of the prefix, the clipboard of
#   its server and display) then hold no lock: no other batch runs in
#   their slot. Every other lock is held across the slots.
#   BATCH_LISTING_AFTER, when it names a file, holds back every listing
#   that starts test programs until the file is there (at most 120 s):
#   under wine, the build's prefix booted and its desktop up.
# Writes <logs>/<preset>-tests.log (the account of the run),
# <logs>/<preset>-tests.xml (JUnit), <logs>/<preset>-batches/ (one log per
# batch, and schedule.tsv: each batch's lock, slot, start and end in
# seconds from the run's start) and <logs>/<preset>-rerun.log (ctest's runs
# of single tests); keeps
# each test's duration in build/<preset>/Testing/nbx-test-times.txt to size
# the next run's batches (and a copy outside the work tree, which a fresh
# clone on the same machine starts from: without durations, a program's
# long tests fall into one batch that ends the phase late). Returns non-zero when a test failed, a batch
# printed a sanitizer report or no test was selected.

# list_test_folders <build> <jobs>: brings ctest's lists of the build's
# tests up to date. Listing the tests starts each test program once per
# group of labels (under wine for the Windows build) when it is newer than
# its list, one program after another. So each top folder's tests are
# listed on their own, <jobs> folders at a time (their lists are then
# current; errors show in the whole listing after them). A list made
# before for the same program (the same bytes) and the same discovery is
# taken from the lists' cache instead (_nbx_cached_lists).
list_test_folders() {
  local build=$1 jobs=$2 folder cache
  cache=$(_nbx_lists_dir)
  # (In a subshell of its own: its jobs and its wait are only these.) One
  # listing of a build at a time (the lock on fd 9, which the listings
  # themselves do not inherit: a wine server that one started would hold
  # it): two ctest runs that bring one list up to date at once interleave
  # their writes, and the list then names tests twice.
  (
    flock 9
    running=0
    while read -r folder; do
      if ((running >= jobs)); then
        wait -n
        running=$((running - 1))
      fi
      _nbx_cached_lists "$build/$folder" "$cache" 9>&- &
      running=$((running + 1))
    done < <(sed -n 's/^subdirs("\([^"]*\)")$/\1/p' "$build/CTestTestfile.cmake")
    wait
  ) 9>>"$build/nbx-lists.lock"
  # Lists unused for a fortnight go.
  find "$cache" -type f -mtime +14 -delete 2>/dev/null
  return 0
}

# The lists' cache, outside the work tree like the compiler's, so that a
# fresh clone on the same machine finds what an earlier one listed:
# NBX_TEST_LISTS_DIR names another folder.
_nbx_lists_dir() {
  echo "${NBX_TEST_LISTS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/nbx/test-lists}"
}

# _nbx_cached_lists <folder> <cache>: ctest's listing of the folder, with
# the lists' cache. Each discovery of a program (gtest_discover_tests, one
# per group of labels) has an include script that lists the program again
# when the program is newer than the list it wrote
# (<program>[N]_tests.cmake), and that list depends only on the program's
# output and on the script's arguments. So each list is kept under the
# checksums of the program's bytes (a Windows program's resources left
# out: _nbx_program_sums) and of the script's text, with the clone's
# folder written as @NBX_ROOT@ in both script and list (a fresh clone's
# test programs are the same bytes when their objects came from ccache:
# the Windows programs carry no link time), and a list that is not current
# is taken from there when it is found. (Few processes: starting one is
# most of what this costs.)
_nbx_cached_lists() {
  local folder=$1 cache=$2 root=$PWD work="" include line program list n=0 unsure=0 sum path key
  local -a includes=() lines=() stale_programs=() restore=() keep=() used=()
  local -A list_of=() program_of=() sum_of=() key_of=()
  mapfile -d '' -t includes < <(find "$folder" -name '*_include.cmake' -print0)
  for include in "${includes[@]}"; do
    mapfile -t lines <"$include"
    program="" list=""
    [[ ${lines[0]:-} =~ ^if\(EXISTS\ \"(.*)\"\)$ ]] && program=${BASH_REMATCH[1]}
    for line in "${lines[@]}"; do
      [[ $line =~ ^\ *CTEST_FILE\ \[==\[(.*)\]==\]$ ]] && list=${BASH_REMATCH[1]}
    done
    # (Not a discovery's script as expected, or no program: ctest decides.)
    if [ ! -f "$program" ] || [ -z "$list" ]; then
      unsure=1
      continue
    fi
    # (A current list is one ctest keeps: newer than both.)
    [ "$list" -nt "$program" ] && [ "$list" -nt "$include" ] && continue
    if [ -z "$work" ] && { ! work=$(mktemp -d) || ! mkdir -p "$cache"; }; then
      _nbx_listing_may_start
      ctest --test-dir "$folder" -N >/dev/null 2>&1
      return
    fi
    n=$((n + 1))
    printf '%s\n' "${lines[@]//"$root"/@NBX_ROOT@}" >"$work/$n"
    list_of[$work/$n]=$list
    program_of[$work/$n]=$program
    [ -n "${sum_of[$program]+set}" ] || { sum_of[$program]=""; stale_programs+=("$program"); }
  done
  # Every list current: ctest would list nothing.
  ((n || unsure)) || return 0
  if [ -n "$work" ]; then
    # One checksum program for every stale list's program and script.
    while read -r sum path; do
      sum_of[$path]=${sum:0:32}
    done < <(_nbx_program_sums "${stale_programs[@]}" "$work"/[0-9]*)
    for path in "$work"/[0-9]*; do
      key=${sum_of[${program_of[$path]}]}-${sum_of[$path]}
      if [ -f "$cache/$key" ]; then
        restore+=("$cache/$key" "${list_of[$path]}")
        used+=("$cache/$key")
      else
        key_of[${list_of[$path]}]=$key
        keep+=("$path")
      fi
    done
    ((${#restore[@]})) && _nbx_copy_lists @NBX_ROOT@ "$root" "${restore[@]}" && touch -- "${used[@]}"
  fi
  # The lists not found are made (each starts its program).
  local status=0
  if ((${#keep[@]} || unsure)); then
    _nbx_listing_may_start
    ctest --test-dir "$folder" -N >/dev/null 2>&1
    status=$?
  fi
  # What this listing wrote (a failed listing leaves the old list), kept.
  restore=()
  for path in "${keep[@]}"; do
    list=${list_of[$path]}
    if [ "$list" -nt "${program_of[$path]}" ]; then
      restore+=("$list" "$cache/${key_of[$list]}")
    fi
  done
  ((${#restore[@]})) && _nbx_copy_lists "$root" @NBX_ROOT@ "${restore[@]}"
  [ -n "$work" ] && rm -rf "$work"
  return "$status"
}

# _nbx_listing_may_start: a listing that starts test programs waits until
# the file that BATCH_LISTING_AFTER names (when set) is there, at most
# 120 s: under wine, until the build's prefix is booted and its desktop up
# (scripts/test).
_nbx_listing_may_start() {
  local waited=0
  [ -n "${BATCH_LISTING_AFTER:-}" ] || return 0
  while [ ! -f "$BATCH_LISTING_AFTER" ] && ((waited++ < 1200)); do sleep 0.1; done
}

# _nbx_program_sums <file...>: "<checksum>  <file>" for each file, as
# b2sum prints it; a Windows program's resources and build id are left out
# (program_sums.pl), so that a test program that embeds a clone's file
# times (the patch tool's payload archive) keeps its lists in every clone.
# (Perl only when a Windows program is among them: one process less.)
_nbx_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
_nbx_program_sums() {
  local file
  for file; do
    [[ $file == *.exe ]] && { perl "$_nbx_lib_dir/program_sums.pl" "$@"; return; }
  done
  b2sum -- "$@"
}

# _nbx_copy_lists <from> <to> <source> <target> [<source> <target>...]:
# copies each source to its target with every <from> made <to>, both taken
# as they are (no pattern); a target is written beside (a name of this
# process's own) and then renamed.
_nbx_copy_lists() {
  NBX_FROM=$1 NBX_TO=$2 NBX_PART=.part$BASHPID awk '
    BEGIN {
      for (i = 3; i < ARGC; i += 2) { target[ARGV[i]] = ARGV[i + 1]; ARGV[i + 1] = "" }
      ARGV[1] = ""; ARGV[2] = ""
    }
    FNR == 1 {
      if (out != "") { close(out); renames = renames sprintf("mv -f \"%s\" \"%s\"\n", out, final) }
      final = target[FILENAME]; out = final ENVIRON["NBX_PART"]
    }
    {
      line = $0; rest = ""
      while ((i = index(line, ENVIRON["NBX_FROM"])) > 0) {
        rest = rest substr(line, 1, i - 1) ENVIRON["NBX_TO"]
        line = substr(line, i + length(ENVIRON["NBX_FROM"]))
      }
      print rest line >out
    }
    END {
      if (out != "") { close(out); renames = renames sprintf("mv -f \"%s\" \"%s\"\n", out, final) }
      printf "%s", renames | "sh"
    }' "$@"
}

# Any sanitizer's report fails a run, even one the program survived.
nbx_sanitizer_report='(ERROR|WARNING|SUMMARY): [A-Za-z]*Sanitizer|runtime error: '
# Wine's report of an exception no handler took (its first line, and the
# debugger's when it starts): the process may still end with status 0.
# (The Windows tests' ctest properties hold the same expression:
# cmake/TestFramework.cmake.)
nbx_wine_crash_report='^(wine: Unhandled |Unhandled exception: )'

run_test_batches() {
  local preset=$1 jobs=$2 logs=$3 retry=$4
  shift 4
  local build="build/$preset" work="$logs/$preset-batches"
  local log="$logs/$preset-tests.log" times="build/$preset/Testing/nbx-test-times.txt"
  local started=$SECONDS
  BATCH_REPEATED=()
  # (Only the Windows run has slots: the native runs leave BATCH_SLOTS unset.)
  local -a slot_prefixes=() slot_displays=()
  [[ -v BATCH_SLOTS ]] && slot_prefixes=("${BATCH_SLOTS[@]}")
  [[ -v BATCH_SLOT_DISPLAYS ]] && slot_displays=("${BATCH_SLOT_DISPLAYS[@]}")
  local slots=${#slot_prefixes[@]}
  ((slots && jobs > slots)) && jobs=$slots
  rm -rf "$work"
  mkdir -p "$work" "build/$preset/Testing"
  : >"$log"

  list_test_folders "$build" "$jobs"
  if ! ctest --test-dir "$build" -N --show-only=json-v1 "$@" >"$work/tests.json" 2>"$work/list.err"; then
    tee -a "$log" <"$work/list.err"
    echo "ctest could not list the tests of $build" | tee -a "$log"
    return 1
  fi
  # One line per test: name, gtest name, time-out, lock, working folder,
  # environment, command without its filter, labels (lists joined by \x1f).
  jq -r '.tests[]
    | (reduce (.properties // [])[] as $p ({}; .[$p.name] = $p.value)) as $p
    | select(($p.DISABLED // false) | not)
    | [ .name,
        ((.command | map(select(startswith("--gtest_filter=")))[0] // "") | ltrimstr("--gtest_filter=")),
        ($p.TIMEOUT // 1500 | floor | tostring),
        (($p.RESOURCE_LOCK // []) | join("\u001f")),
        ($p.WORKING_DIRECTORY // "."),
        (($p.ENVIRONMENT // []) | join("\u001f")),
        (.command | map(select(startswith("--gtest_filter=") | not)) | join("\u001f")),
        (($p.LABELS // []) | join(","))
      ] | join("\t")' "$work/tests.json" >"$work/tests.tsv"
  local total
  total=$(wc -l <"$work/tests.tsv")
  if ((total == 0)); then
    echo "no tests were selected in $build ($*)" | tee -a "$log"
    return 1
  fi
  # A test that is not one gtest case (no filter, or a pattern) runs on its
  # own through ctest.
  awk -F'\t' '$2 !~ /^[A-Za-z0-9_.\/]+$/ { print $1 }' "$work/tests.tsv" >"$work/single.txt"

  # Batches: the tests of one program with the same environment, folder,
  # lock and time-out, in list order, cut so that each batch takes about
  # the same time (from the last run's durations; unknown tests count as
  # one second, those labelled slow as ten). The longest batches (or chains
  # of batches that share a lock) start first. A batch file holds five
  # lines (time-out, lock, folder, environment, command) and then one line
  # per test.
  local shared_times
  shared_times=$(_nbx_shared_times_file "$preset")
  [ -f "$times" ] || cp "$shared_times" "$times" 2>/dev/null || : >"$times"
  awk -F'\t' -v jobs="$jobs" -v slots="$slots" -v work="$work" '
    FILENAME == ARGV[1] { known[$1] = $2 / 1000; next }
    $2 !~ /^[A-Za-z0-9_.\/]+$/ { next }
    {
      # In a slot of its own, a lock on what belongs to the slot is no
      # lock: its batches run like any other.
      lock = $4
      if (slots > 0 && $8 ~ /(^|,)prefix(,|$)/) lock = ""
      key = $3 FS lock FS $5 FS $6 FS $7
      if (!(key in group)) {
        group[key] = ++groups; header[groups] = $3 "\n" lock "\n" $5 "\n" $6 "\n" $7
        lock_of[groups] = lock
      }
      g = group[key]
      n = ++count[g]
      name[g, n] = $1; gname[g, n] = $2
      t = ($1 in known) ? known[$1] : ($8 ~ /(^|,)slow(,|$)/ ? 10 : 1)
      est[g, n] = t + 0.02; sum += t + 0.02
    }
    END {
      # Enough batches to keep every job busy to the end, none so small that
      # starting its program outweighs its tests.
      target = sum / (jobs * 4)
      if (target < 4) target = 4
      if (target > 60) target = 60
      # A batch names its tests on its command line: at most 6000
      # characters. Under wine (the slots), where a program'"'"'s start costs
      # 0.4-0.5 s of processor time with its wine server, up to 24000 (a
      # Windows command line holds 32767), so that a program'"'"'s short tests
      # are cut by time, not by their count (81 batches for 41 groups of
      # tests at eight jobs, 61 so).
      most = slots > 0 ? 400 : 100
      longest = slots > 0 ? 24000 : 6000
      for (g = 1; g <= groups; g++) {
        # Tests that hold a lock run one at a time anyway: cutting them
        # would only start their program more often.
        cut = lock_of[g] == "" ? target : 0
        b_est = 0; b_n = 0; b_len = 0
        for (i = 1; i <= count[g]; i++) {
          if (b_n > 0 && ((cut > 0 && b_est + est[g, i] > cut) || b_n >= most ||
                          b_len + length(gname[g, i]) > longest)) {
            flush(g)
          }
          b_name[++b_n] = name[g, i]; b_gname[b_n] = gname[g, i]
          b_est += est[g, i]; b_len += length(gname[g, i]) + 1
        }
        if (b_n > 0) flush(g)
      }
      # Batches that share a lock run one after the other: such a chain
      # starts as early as its whole length asks.
      for (b = 1; b <= batches; b++) {
        key = batch_est[b]
        if (batch_lock[b] != "") key = chain[batch_lock[b]]
        printf "%.6f\t%s\n", key, batch_file[b] > (work "/batches.tsv")
      }
    }
    function flush(g,   file, k) {
      file = sprintf("%s/%04d.batch", work, ++batches)
      print header[g] > file
      for (k = 1; k <= b_n; k++) print b_name[k] "\t" b_gname[k] > file
      close(file)
      batch_est[batches] = b_est; batch_file[batches] = file
      batch_lock[batches] = lock_of[g]
      if (lock_of[g] != "") chain[lock_of[g]] += b_est
      b_est = 0; b_n = 0; b_len = 0
    }' "$times" "$work/tests.tsv"
  local -a queue
  : >>"$work/batches.tsv"
  mapfile -t queue < <(sort -t$'\t' -k1,1gr "$work/batches.tsv" | cut -f2)
  local -a queue_all=("${queue[@]}")
  echo "$total tests in ${#queue[@]} batches, $jobs at a time" | tee -a "$log"
  ((slots)) && echo "each batch alone in one of $slots wine slots (prefixes ${slot_prefixes[*]}; displays ${slot_displays[*]})" |
    tee -a "$log"
  # The tests that are not one gtest case run on their own through ctest,
  # beside the batches (after them, they kept the run waiting a few
  # seconds more); their account joins the single runs' after the batches.
  local tries=1
  [ "$retry" = once ] && tries=2
  local -a singles
  local singles_pid=""
  mapfile -t singles <"$work/single.txt"
  if ((${#singles[@]})); then
    echo "running ${#singles[@]} test(s) that are not one gtest case on their own, beside the batches" |
      tee -a "$log"
    _nbx_ctest_single "$build" "$jobs" "$logs/$preset-single.log" "$tries" "${singles[@]}" \
      >"$work/single.out" 2>&1 &
    singles_pid=$!
  fi

  # The scheduler: starts batches while a job (and, with slots, a slot) is
  # free and their lock is not held, and stops a batch whose current test
  # ran past its time-out.
  # (held is handed to the lock functions by name.)
  # shellcheck disable=SC2034
  local -A pid_of=() lock_of=() slot_of=() began_of=() held=() seen_runs=() last_progress=() limit_of=() killed=()
  local -A looked_at=()
  local batch id running=0 now n rc s prefix display slot tick=""
  # The batch running in each slot ("" when the slot is free).
  local -a in_slot=()
  for ((s = 0; s < slots; s++)); do in_slot[s]=""; done
  local -a waiting
  : >"$work/schedule.tsv"
  # (bash names each batch that died of a signal on stderr: that goes to a
  # file, the batch's own log tells more.)
  exec {nbx_stderr}>&2 2>>"$work/scheduler.err"
  # The scheduler starts no process while it waits: its tick is a read
  # with a time-out from a pipe that nobody writes, and each batch's log is
  # looked at every 10 s (a test's time-out is 120 s or more). Starting a
  # process takes 15-30 ms of processor time on a loaded virtual machine:
  # a sleep and a grep per batch every tick kept a third of a core busy
  # at six batches, the whole run long.
  mkfifo "$work/tick" && exec {tick}<>"$work/tick"
  while ((${#queue[@]} || running)); do
    waiting=()
    for batch in "${queue[@]}"; do
      if ((running >= jobs)); then waiting+=("$batch"); continue; fi
      local timeout lock folder envs cmd_line
      { read -r timeout; read -r lock; read -r folder; read -r envs; read -r cmd_line; } <"$batch"
      if [ -n "$lock" ] && _nbx_lock_held "$lock" held; then waiting+=("$batch"); continue; fi
      id=${batch##*/}
      id=${id%.batch}
      slot=-
      prefix="" display=""
      if ((slots)); then
        for ((s = 0; s < slots; s++)); do [ -z "${in_slot[s]}" ] && break; done
        slot=$s
        in_slot[slot]=$id
        prefix=${slot_prefixes[slot]} display=${slot_displays[slot]:-}
      fi
      _nbx_start_batch "$batch" "$folder" "$envs" "$cmd_line" "$prefix" "$display"
      pid_of[$id]=$!
      lock_of[$id]=$lock
      slot_of[$id]=$slot
      began_of[$id]=$((SECONDS - started))
      [ -n "$lock" ] && _nbx_lock_take "$lock" held "$id"
      limit_of[$id]=$timeout
      seen_runs[$id]=-1
      last_progress[$id]=$SECONDS
      looked_at[$id]=$SECONDS
      running=$((running + 1))
    done
    queue=("${waiting[@]}")
    if [ -n "$tick" ]; then read -r -t 0.3 -u "$tick" _; else sleep 0.3; fi
    now=$SECONDS
    for id in "${!pid_of[@]}"; do
      if ! kill -0 "${pid_of[$id]}" 2>/dev/null; then
        wait "${pid_of[$id]}"
        rc=$?
        [ -n "${killed[$id]:-}" ] && rc=124
        echo "$rc" >"$work/$id.status"
        printf '%s\t%s\t%s\t%s\t%s\n' "$id" "${lock_of[$id]}" "${slot_of[$id]}" "${began_of[$id]}" \
          "$((SECONDS - started))" >>"$work/schedule.tsv"
        [ -n "${lock_of[$id]}" ] && _nbx_lock_free "${lock_of[$id]}" held
        slot=${slot_of[$id]}
        [ "$slot" != - ] && in_slot[slot]=""
        unset "pid_of[$id]" "lock_of[$id]" "slot_of[$id]" "began_of[$id]"
        running=$((running - 1))
        continue
      fi
      # Progress is a test starting: the time-out counts from there (from
      # the look that saw it start, so never sooner).
      ((now - looked_at[$id] >= 10)) || continue
      looked_at[$id]=$now
      n=$(grep -c '^\[ RUN      \]' "$work/$id.log")
      if ((n != seen_runs[$id])); then
        seen_runs[$id]=$n
        last_progress[$id]=$now
      elif ((now - last_progress[$id] > limit_of[$id])) && [ -z "${killed[$id]:-}" ]; then
        killed[$id]=1
        echo "batch $id: a test ran past its time-out of ${limit_of[$id]} s; stopped" | tee -a "$log"
        kill -KILL -- "-${pid_of[$id]}" 2>/dev/null || kill -KILL "${pid_of[$id]}" 2>/dev/null
      fi
    done
  done
  [ -n "$tick" ] && exec {tick}<&-
  exec 2>&${nbx_stderr} {nbx_stderr}>&-
  # Each lock's batches, from the first start to the last end; each slot's
  # batches and the time it was busy with them.
  awk -F'\t' '
    $2 != "" {
      gsub(/\x1f/, "+", $2)
      if (!($2 in first) || $4 < first[$2]) first[$2] = $4
      if ($5 > last[$2]) last[$2] = $5
      count[$2]++
    }
    $3 != "-" { runs[$3]++; busy[$3] += $5 - $4; if ($3 + 1 > slots) slots = $3 + 1 }
    END {
      for (l in first)
        printf "lock %s: %d batches, from %d s to %d s (%d s)\n", l, count[l], first[l], last[l], last[l] - first[l]
      if (slots) {
        line = "batches and busy time per slot:"
        for (k = 0; k < slots; k++) line = line sprintf(" %d/%d s", runs[k], busy[k])
        print line
      }
    }' "$work/schedule.tsv" | sort | tee -a "$log"

  # What each batch says of each of its tests: passed, skipped, failed,
  # crashed (started and never ended: the program died or hung in it) or
  # not reached.
  local status=0 sanitized=0 blog
  # (One grep over every log: a process per batch was some seconds at the
  # end of a run, when nothing else was left to do.)
  local -a blogs=() sanitizer_logs=()
  for batch in "${queue_all[@]}"; do blogs+=("${batch%.batch}.log"); done
  mapfile -t sanitizer_logs < <(grep -El -- "$nbx_sanitizer_report" /dev/null "${blogs[@]}")
  local -A has_report=()
  for blog in "${sanitizer_logs[@]}"; do has_report[$blog]=1; done
  for blog in "${blogs[@]}"; do
    if [ -n "${has_report[$blog]:-}" ]; then
      sanitized=1
      echo "SANITIZER REPORT in $blog:" | tee -a "$log"
      grep -E -m 5 "$nbx_sanitizer_report" "$blog" | sed 's/^/  | /' | tee -a "$log"
    fi
  done
  _nbx_batch_results "$nbx_wine_crash_report" "${queue_all[@]}" >"$work/results.tsv"
  ((sanitized)) && status=1

  # The durations for the next run's batches: this run's, and those of the
  # tests it did not select. (Through files of this shell's own, since the
  # crash check's run may write them at the same time.)
  local me=$BASHPID
  awk -F'\t' 'FILENAME == ARGV[1] { if ($2 == "passed" || $2 == "failed" || $2 == "skipped") now[$1] = $3; next }
    !($1 in now) { print }
    END { for (t in now) print t "\t" now[t] }' \
    "$work/results.tsv" "$times" >"$times.$me" && mv "$times.$me" "$times"
  mkdir -p "$(dirname "$shared_times")" && cp "$times" "$shared_times.$me" &&
    mv "$shared_times.$me" "$shared_times"

  # Each failed test's part of its batch's log.
  local name state blog line
  while IFS=$'\t' read -r name state _ blog line rc; do
    case $state in
      failed | crashed | crashreport)
        local how="failed"
        [ "$state" = crashed ] && how="did not end (the program crashed or stopped)"
        [ "$state" = crashed ] && [ "$rc" = 124 ] && how="ran past its time-out"
        [ "$state" = crashreport ] && how="CRASHED (wine reported an unhandled exception)"
        echo "$name: $how in its batch ($blog, line $line); its output there:" | tee -a "$log"
        sed -n "${line},\$p" "$blog" | awk 'NR > 1 && /^\[ RUN      \] /{exit} {print "  | " $0}' |
          head -n 40 | tee -a "$log"
        ;;
    esac
  done <"$work/results.tsv"

  # Single runs by ctest: tests that failed or died in their batch, then
  # tests in doubt or not reached, each with its own process and time-out.
  # A test that ran past its time-out or crashed with wine's report stands
  # failed: it is not run again.
  local -a again_failed again_other
  mapfile -t again_failed < <(awk -F'\t' '
    $2 == "failed" || ($2 == "crashed" && $6 != 124) { print $1 }' "$work/results.tsv")
  mapfile -t again_other < <(awk -F'\t' '$2 == "doubtful" || $2 == "unreached" { print $1 }' \
    "$work/results.tsv")
  local -A final=()
  while IFS=$'\t' read -r name state _; do final[$name]=$state; done <"$work/results.tsv"
  : >"$logs/$preset-rerun.log"
  if [ -n "$singles_pid" ]; then
    wait "$singles_pid"
    cat "$work/single.out"
    cat "$logs/$preset-single.log" >>"$logs/$preset-rerun.log"
    _nbx_settle_single "$logs/$preset-single" "${singles[@]}"
  fi
  if ((${#again_failed[@]})); then
    echo "running ${#again_failed[@]} test(s) that failed in a batch on their own" | tee -a "$log"
    _nbx_ctest_single "$build" "$jobs" "$logs/$preset-rerun.log" 1 "${again_failed[@]}"
    for name in "${again_failed[@]}"; do
      if grep -qxF "$name" "$logs/$preset-rerun.crashed"; then
        final[$name]=failed
        echo "FAILED: $name (in its batch; on its own it CRASHED: wine reported an unhandled exception)" |
          tee -a "$log"
      elif grep -qxF "$name" "$logs/$preset-rerun.failed"; then
        final[$name]=failed
        echo "FAILED: $name (in its batch and on its own)" | tee -a "$log"
      elif [ "$retry" = once ]; then
        final[$name]=passed
        BATCH_REPEATED+=("$name")
        echo "passed on the repeat: $name (failed in its batch)" | tee -a "$log"
      else
        final[$name]=failed
        echo "FAILED: $name (in its batch; on its own it passed: it may depend on the tests before it in its program, or fail only now and then)" |
          tee -a "$log"
      fi
    done
  fi
  if ((${#again_other[@]})); then
    echo "running ${#again_other[@]} test(s) on their own: not settled by their batch" | tee -a "$log"
    _nbx_ctest_single "$build" "$jobs" "$logs/$preset-rerun.log" "$tries" "${again_other[@]}"
    _nbx_settle_single "$logs/$preset-rerun" "${again_other[@]}"
  fi
  for name in "${!final[@]}"; do
    [[ ${final[$name]} == crash* ]] && final[$name]=failed
  done

  # A repeat is a fault not yet found: one run in ten may need it, a second
  # within ten runs fails this one.
  if [ "$retry" = once ]; then
    local -a again_repeated
    mapfile -t again_repeated < <(_nbx_repeat_history "$preset" "${BATCH_REPEATED[@]}")
    for name in "${again_repeated[@]}"; do
      final[$name]=failed
      echo "FAILED: $name needed a repeat in this run and in another of the last ten" \
        "(history: $(_nbx_repeat_history_file))" | tee -a "$log"
    done
  fi

  # JUnit file and the account.
  local failed=0 skipped=0
  for name in "${!final[@]}"; do
    case ${final[$name]} in failed) failed=$((failed + 1)) ;; skipped) skipped=$((skipped + 1)) ;; esac
  done
  for name in "${!final[@]}"; do printf '%s\t%s\n' "$name" "${final[$name]}"; done |
    sort | awk -F'\t' -v preset="$preset" -v failed="$failed" -v skipped="$skipped" '
      FILENAME == ARGV[1] { ms[$1] = $3; next }
      { line[++n] = $0 }
      END {
        printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        printf "<testsuite name=\"%s\" tests=\"%d\" failures=\"%d\" skipped=\"%d\">\n", preset, n, failed, skipped
        for (i = 1; i <= n; i++) {
          split(line[i], f, "\t"); t = f[1]; gsub(/&/, "\\&amp;", t); gsub(/</, "\\&lt;", t); gsub(/"/, "\\&quot;", t)
          printf "  <testcase name=\"%s\" time=\"%.3f\"", t, ms[f[1]] / 1000
          if (f[2] == "failed") printf "><failure message=\"failed\"/></testcase>\n"
          else if (f[2] == "skipped") printf "><skipped/></testcase>\n"
          else printf "/>\n"
        }
        printf "</testsuite>\n"
      }' "$work/results.tsv" - >"$logs/$preset-tests.xml"
  if ((failed)); then
    status=1
    echo "The following tests FAILED:" | tee -a "$log"
    for name in "${!final[@]}"; do [ "${final[$name]}" = failed ] && echo "	$name"; done | sort | tee -a "$log"
  fi
  ((sanitized)) && echo "a batch printed a sanitizer report (above): the run fails" | tee -a "$log"
  echo "$((100 * (total - failed) / total))% tests passed, $failed tests failed out of $total" \
    "($skipped skipped)" | tee -a "$log"
  echo "Total Test time (real) = $((SECONDS - started)) sec" | tee -a "$log"
  # A run with a test that failed in its batch keeps its account (with each
  # such test's output) beside the repeat history: a fresh clone's logs go
  # with the clone, and a flake is found from what it printed. (Not the
  # check that crashes a test on purpose.)
  ((${#again_failed[@]} || failed)) && [ -z "${NBX_DELIBERATE_CRASH:-}" ] &&
    _nbx_keep_account "$preset" "$log" "$logs/$preset-rerun.log"
  return $status
}

# _nbx_keep_account <preset> <files...>: copies the files, one after the
# other, to accounts/<time>-<preset>-<pid>.log beside the repeat history; the
# last twenty are kept.
_nbx_keep_account() {
  local preset=$1 dir
  shift
  dir="$(dirname "$(_nbx_repeat_history_file)")/accounts"
  mkdir -p "$dir" 2>/dev/null || return 0
  cat "$@" >"$dir/$(date -u +%Y%m%dT%H%M%SZ)-$preset-$$.log" 2>/dev/null
  find "$dir" -maxdepth 1 -name '*.log' -printf '%T@ %p\n' | sort -rn | tail -n +21 |
    cut -d' ' -f2- | xargs -r rm -f --
  echo "the account of this run is kept in $dir" | tee -a "$log"
}

# The batch's program in a session of its own, so that stopping it stops
# whatever it started; its output goes to the batch's log. A wine prefix,
# when given, replaces the one the command names; an X display, when
# given, replaces DISPLAY.
_nbx_start_batch() {
  local batch=$1 folder=$2 envs=$3 cmd_line=$4 prefix=${5:-} display=${6:-} filter i
  local -a env_list cmd
  IFS=$'\x1f' read -r -a env_list <<<"$envs"
  IFS=$'\x1f' read -r -a cmd <<<"$cmd_line"
  if [ -n "$prefix" ]; then
    for i in "${!cmd[@]}"; do [[ ${cmd[i]} == WINEPREFIX=* ]] && cmd[i]="WINEPREFIX=$prefix"; done
  fi
  [ -n "$display" ] && env_list+=("DISPLAY=$display")
  # The gtest names after the five lines of the header, joined by ":"
  # (read here: three processes a batch cost a quarter of a second).
  local line k=0
  local -a names=()
  while IFS= read -r line; do ((++k > 5)) && names+=("${line#*$'\t'}"); done <"$batch"
  printf -v filter '%s:' "${names[@]}"
  filter=${filter%:}
  (cd "$folder" && exec setsid env "${env_list[@]}" "${cmd[@]}" "--gtest_filter=$filter") \
    >"${batch%.batch}.log" 2>&1 </dev/null &
}

# _nbx_batch_results <crash report pattern> <batch files...>: one line per
# test of each batch, in the batch's order: ctest name, state, milliseconds,
# the batch's log, the test's first line in it and the program's status
# (the batch's .status file). The state is passed, skipped, failed, crashed
# (started and never ended: the program died or hung in it), crashreport
# (wine's report of an unhandled exception while it ran), unreached, or
# doubtful (it passed or was skipped, but its program failed with no test
# failed: a leak found at exit, a crash report outside every test; not a
# kill, status 137, after gtest's last line).
# (One awk for every batch: a process per batch was some seconds at the
# end of a run, when nothing else was left to do.)
_nbx_batch_results() {
  local crash=$1 batch
  shift
  for batch; do printf '%s\n' "${batch%.batch}.status" "$batch" "${batch%.batch}.log"; done |
    awk -v crash="$crash" '
      { files[++nfiles] = $0 }
      END { for (f = 1; f + 2 <= nfiles; f += 3) batch_results(files[f], files[f + 1], files[f + 2]) }
      function ms_of(line) { return match(line, /\([0-9]+ ms\)$/) ? substr(line, RSTART + 1, RLENGTH - 5) : 0 }
      function batch_results(status_file, batch, blog,   rc, line, k, f, n, order, ctest, state, ms,
                             start_line, current, outside, summary, w, t, bad, i, s) {
        rc = ""
        getline rc <status_file
        close(status_file)
        n = 0; k = 0
        while ((getline line <batch) > 0) {
          if (++k > 5) { split(line, f, "\t"); order[++n] = f[2]; ctest[f[2]] = f[1] }
        }
        close(batch)
        current = ""; outside = 0; summary = 0; k = 0
        while ((getline line <blog) > 0) {
          k++
          sub(/\r$/, "", line)
          # gtest'"'"'s last line: every test of the program ran and passed.
          if (line ~ /^\[  PASSED  \] [0-9]+ tests?\.$/) { summary = 1; continue }
          # A crash report names the test under way; one outside every test
          # leaves each test of the batch in doubt.
          if (line ~ crash) {
            if (current != "" && state[current] == "crashed") state[current] = "crashreport"
            else if (current == "") outside = 1
            continue
          }
          # gtest'"'"'s own lines, "[ RUN      ] Suite.Case" and its end; a Windows
          # program ends its lines with CR LF.
          if (line !~ /^\[ *[A-Z]+ *\] /) continue
          split(line, w, / +/); t = w[4]; sub(/,$/, "", t)
          if (w[2] == "RUN") { state[t] = "crashed"; start_line[t] = k; current = t; continue }
          if (!(t in state) || state[t] != "crashed") continue
          if (w[2] == "OK") { state[t] = "passed"; ms[t] = ms_of(line); current = "" }
          if (w[2] == "SKIPPED") { state[t] = "skipped"; ms[t] = ms_of(line); current = "" }
          if (w[2] == "FAILED") { state[t] = "failed"; ms[t] = ms_of(line); current = "" }
        }
        close(blog)
        bad = 0
        for (i = 1; i <= n; i++) if (order[i] in state && state[order[i]] ~ /^(failed|crashed|crashreport)$/) bad = 1
        for (i = 1; i <= n; i++) {
          t = order[i]; s = (t in state) ? state[t] : "unreached"
          # A program that fails with every test passed (a leak found at
          # exit, a crash after the last test) leaves each test in doubt;
          # not a SIGKILL after its last line: the wine server kills a
          # process still ending once its last thread has gone.
          if ((rc != 0 && !(rc == 137 && summary) || outside) && !bad && (s == "passed" || s == "skipped"))
            s = "doubtful"
          print ctest[t] "\t" s "\t" (t in ms ? ms[t] : 0) "\t" blog "\t" (t in start_line ? start_line[t] : 0) "\t" rc
        }
        split("", order); split("", ctest); split("", state); split("", ms); split("", start_line)
      }'
}

# _nbx_settle_single <base> <names...>: the outcome of each named test's
# runs on its own (_nbx_ctest_single with the log <base>.log), into the
# caller's final and BATCH_REPEATED, each failure and repeat named in the
# caller's log.
_nbx_settle_single() {
  local base=$1 name
  shift
  for name; do
    if grep -qxF "$name" "$base.crashed"; then
      final[$name]=failed
      echo "FAILED: $name (on its own it CRASHED: wine reported an unhandled exception)" | tee -a "$log"
    elif grep -qxF "$name" "$base.failed"; then
      final[$name]=failed
      echo "FAILED: $name (on its own)" | tee -a "$log"
    else
      final[$name]=passed
      if grep -qxF "$name" "$base.flaky"; then
        BATCH_REPEATED+=("$name")
        echo "passed on the repeat: $name" | tee -a "$log"
      fi
    fi
  done
}

# Locks: a batch holds every resource lock of its tests.
# _nbx_lock_held <locks> <held>, _nbx_lock_take <locks> <held> <holder>,
# _nbx_lock_free <locks> <held>.
_nbx_lock_held() {
  local -n locks_held=$2
  local l
  local -a list
  IFS=$'\x1f' read -r -a list <<<"$1"
  for l in "${list[@]}"; do [ -n "${locks_held[$l]:-}" ] && return 0; done
  return 1
}
_nbx_lock_take() {
  local -n locks_taken=$2
  local l
  local -a list
  IFS=$'\x1f' read -r -a list <<<"$1"
  # shellcheck disable=SC2034  # (the caller's array, by name)
  for l in "${list[@]}"; do locks_taken["$l"]=$3; done
}
_nbx_lock_free() {
  # shellcheck disable=SC2034  # (the caller's array, by name)
  local -n locks_freed=$2
  local l
  local -a list
  IFS=$'\x1f' read -r -a list <<<"$1"
  for l in "${list[@]}"; do unset "locks_freed[$l]"; done
}

# _nbx_ctest_single <build> <jobs> <log> <tries> <test names...>: ctest runs
# the named tests, each in its own process, up to <tries> times until it
# passes; appends its output to <log>, writes the names that failed every
# try to <log without .log>.failed, those that passed only on a repeat
# to ....flaky and those whose failed run printed wine's crash report to
# ....crashed.
_nbx_ctest_single() {
  local build=$1 jobs=$2 log=$3 tries=$4
  shift 4
  local base=${log%.log} list
  list=$(mktemp)
  printf '%s\n' "$@" >"$list"
  : >"$base.failed"
  : >"$base.flaky"
  : >"$base.crashed"
  # ctest takes a regular expression: the names, escaped, fifty at a time.
  local -a chunk
  local regex out
  while mapfile -t -n 50 chunk && ((${#chunk[@]})); do
    regex=$(printf '%s\n' "${chunk[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|')
    out=$(mktemp)
    ctest --test-dir "$build" -j "$jobs" --output-on-failure --repeat "until-pass:$tries" \
      -R "^($regex)\$" >"$out" 2>&1
    cat "$out" >>"$log"
    # Each failed run with the first lines of its output.
    awk '/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: .*\*\*\*(Failed|Exception|Timeout|Not Run)/ { n = 25 }
         /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / && !/\*\*\*(Failed|Exception|Timeout|Not Run)/ { n = 0 }
         /^ +Start +[0-9]+: / { next }
         n > 0 { print "  | " $0; n-- }' "$out" | head -n 200
    sed -n '/^The following tests FAILED/,$s/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$out" |
      sort -u >>"$base.failed"
    # A run whose output holds wine's crash report (the test properties
    # fail it whatever its status): never absorbed by a later try.
    awk -v crash="$nbx_wine_crash_report" '
      /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / { current = ""; if (/\*\*\*(Failed|Exception)/) { current = $0; sub(/^.*Test +#[0-9]+: /, "", current); sub(/ .*/, "", current) } next }
      { sub(/\r$/, "") }
      current != "" && $0 ~ crash { print current; current = "" }' "$out" | sort -u >>"$base.crashed"
    comm -23 \
      <(sed -n 's/^ *\([0-9]*\/[0-9]* \)\{0,1\}Test *#[0-9]*: \([^ ]*\) .*\*\*\*\(Failed\|Exception\|Timeout\).*/\2/p' "$out" | sort -u) \
      <(sed -n '/^The following tests FAILED/,$s/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$out" | sort -u) \
      >>"$base.flaky"
    rm -f "$out"
  done <"$list"
  rm -f "$list"
}

# The durations of the last run of a preset's tests on this machine, outside
# the work tree (NBX_TEST_TIMES_DIR names another folder).
_nbx_shared_times_file() {
  echo "${NBX_TEST_TIMES_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/nbx}/$1-test-times.txt"
}

# The repeat history: one line per run that could repeat tests, "<seconds
# since 1970> <TAB> <preset> <TAB> <names of the tests repeated, joined by
# \x1f>", kept outside the work tree (like the compiler cache) so that fresh
# clones on one machine share it; NBX_TEST_HISTORY names another file.
_nbx_repeat_history_file() {
  echo "${NBX_TEST_HISTORY:-${XDG_CACHE_HOME:-$HOME/.cache}/nbx/test-repeats.tsv}"
}

# _nbx_repeat_history <preset> [names...]: adds this run's line and prints
# each of the names that was repeated in one of the preset's nine runs
# before it.
_nbx_repeat_history() {
  local preset=$1 file
  shift
  file=$(_nbx_repeat_history_file)
  mkdir -p "$(dirname "$file")" || return 0
  (
    flock 9
    if (($#)); then
      awk -F'\t' -v preset="$preset" '$2 == preset { runs[++n] = $3 }
        END { for (i = (n > 9 ? n - 8 : 1); i <= n; i++) { k = split(runs[i], t, "\x1f"); for (j = 1; j <= k; j++) if (t[j] != "") print t[j] } }' \
        "$file" 2>/dev/null | sort -u | comm -12 - <(printf '%s\n' "$@" | sort -u)
    fi
    printf '%s\t%s\t%s\n' "$(date +%s)" "$preset" "$(printf '%s\x1f' "$@")" >>"$file"
  ) 9>>"$file.lock"
}

# batch_failures <logs folder> <preset>: one line per test the last
# run_test_batches of <preset> counted failed, with the first account of it
# in the log (how it failed, or that it needed a second repeat), for the
# summary at the end of a run: a summary that says only "tests failed"
# sends the reader to a log that a CI page may not keep.
batch_failures() {
  local log="$1/$2-tests.log"
  [ -f "$log" ] || return 0
  awk -v preset="$2" '
    /^The following tests FAILED:/ { listing = 1; next }
    listing && /^\t/ { sub(/^\t/, ""); failed[++n] = $0; next }
    listing { listing = 0 }
    { lines[++m] = $0 }
    END {
      for (i = 1; i <= n; i++) {
        t = failed[i]; how = ""
        for (j = 1; j <= m && how == ""; j++) {
          if (index(lines[j], "FAILED: " t " ") == 1 || index(lines[j], t ": ") == 1) how = lines[j]
        }
        # The first telling line of its output (an X error, wine report or
        # failed expectation) comes along.
        for (k = j; k <= m && k < j + 40 && index(lines[k], "  | ") == 1; k++) {
          if (lines[k] ~ /X Error|Unhandled|Failure|error:|Error/) {
            how = how " [" substr(lines[k], 5) "]"; break
          }
        }
        sub(/^FAILED: /, "", how)
        sub(/; its output there:/, "", how)
        if (how == "") how = t
        printf "FAILED: %s test %s\n", preset, how
      }
    }' "$log"
}
