#!/usr/bin/env bash
# The link cache's own test (cmake/link_cache.pl), with a stand-in for the
# compiler driver that "links" by joining its inputs and a runtime library
# it finds by itself, counts its runs and writes lld's list of inputs.
#
#   bash cmake/link_cache_test.sh [path of link_cache.pl]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
launcher=${1:-$here/link_cache.pl}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NBX_LINK_CACHE_DIR=$work/cache
unset NBX_LINK_CACHE NBX_LINK_CACHE_MAX_MB

cat >"$work/cc" <<'EOF'
#!/usr/bin/env bash
# Joins its inputs and $work/runtime.a into a new file it renames to -o, as
# lld does; --out-implib gets the inputs' names; --dependency-file lists
# what it read.
echo run >>"$WORK/runs"
out="" implib="" deps="" prev=""
inputs=()
for arg in "$@"; do
  case $prev in -o) out=$arg ;; esac
  case $arg in
    -Wl,--dependency-file=*) deps=${arg#*=} ;;
    -Wl,--out-implib,*) implib=${arg#-Wl,--out-implib,} ;;
    -*) ;;
    *) [ "$prev" = -o ] || inputs+=("$arg") ;;
  esac
  prev=$arg
done
[ -n "${FAIL:-}" ] && { echo "cc: failed as asked" >&2; exit 3; }
inputs+=("$WORK/runtime.a")
cat "${inputs[@]}" >"$out.tmp" && mv -f "$out.tmp" "$out" || exit 1
# (NO_IMPLIB: a program without exports, for which lld writes none.)
[ -z "$implib" ] || [ -n "${NO_IMPLIB:-}" ] || printf '%s\n' "${inputs[@]}" >"$implib"
if [ -n "$deps" ]; then
  { echo "$out: \\"; for i in "${inputs[@]:0:${#inputs[@]}-1}"; do echo " $i \\"; done
    echo " ${inputs[-1]}"; echo; for i in "${inputs[@]}"; do echo "$i:"; done; } >"$deps"
fi
EOF
chmod +x "$work/cc"
export WORK=$work

failed=0
check() {
  local what=$1 want=$2 got=$3
  if [ "$got" != "$want" ]; then
    echo "link cache test: $what: got '$got', wanted '$want'"
    failed=1
  fi
}
runs() { wc -l <"$work/runs" 2>/dev/null || echo 0; }
# clone <name>: a build folder with the same objects (other inodes).
clone() {
  mkdir -p "$work/$1/lib" "$work/$1/CMakeFiles"
  printf 'main object\n' >"$work/$1/main.o"
  printf 'library one\n' >"$work/$1/lib/libone.a"
}
# link <folder> <mode> [args...]: the launcher's link of prog from main.o
# and lib/libone.a in that folder; prints its status.
link() {
  local dir=$1 mode=$2
  (cd "$work/$dir" && "$launcher" "$mode" "$work/cc" -O2 main.o -o prog lib/libone.a "${@:3}")
}

printf 'runtime 1\n' >"$work/runtime.a"
clone a
clone b
for mode in --linker-names-inputs --inputs-named; do
  rm -rf "$work/cache" "$work/runs" "$work"/{a,b}/{prog,CMakeFiles/nbx_link_memo.txt}
  want=$(printf 'main object\nlibrary one\nruntime 1\n')

  link a "$mode"
  check "$mode: first link: status" 0 "$?"
  check "$mode: first link: program" "$want" "$(cat "$work/a/prog")"
  check "$mode: first link: runs" 1 "$(runs)"

  # (The kept program older than the other folder's objects.)
  touch -d '1 hour ago' "$work/a/prog"
  link b "$mode"
  check "$mode: another folder, the same bytes: status" 0 "$?"
  check "$mode: another folder, the same bytes: program" "$want" "$(cat "$work/b/prog")"
  check "$mode: another folder, the same bytes: runs" 1 "$(runs)"
  [ "$work/b/prog" -nt "$work/b/main.o" ]
  check "$mode: another folder: the program newer than its inputs" 0 "$?"
  check "$mode: another folder: the program is the kept one" 3 "$(stat -c %h "$work/b/prog")"

  # An archive of the same size and time with other bytes.
  touch -r "$work/b/lib/libone.a" "$work/stamp"
  printf 'library One\n' >"$work/b/lib/libone.a"
  touch -r "$work/stamp" "$work/b/lib/libone.a"
  link b "$mode"
  check "$mode: one input's bytes changed: program" \
    "$(printf 'main object\nlibrary One\nruntime 1\n')" "$(cat "$work/b/prog")"
  check "$mode: one input's bytes changed: runs" 2 "$(runs)"
  printf 'library one\n' >"$work/b/lib/libone.a"

  link b "$mode" -g
  check "$mode: another command line: runs" 3 "$(runs)"

  FAIL=1 link b "$mode" -DFAIL 2>/dev/null
  check "$mode: a failed link: status" 3 "$?"
  FAIL=1 link b "$mode" -DFAIL 2>/dev/null
  check "$mode: a failed link is not kept: runs" 5 "$(runs)"

  NBX_LINK_CACHE=0 link b "$mode"
  check "$mode: turned off: runs" 6 "$(runs)"
  check "$mode: turned off: nothing left beside the program" "prog" \
    "$(cd "$work/b" && ls -d prog* main.o.* 2>/dev/null)"
done

# A file only the linker knows of: lld's list names it.
rm -rf "$work/cache" "$work/runs"
link a --linker-names-inputs
printf 'runtime 2\n' >"$work/runtime.a"
link a --linker-names-inputs
check "a runtime library changed: runs" 2 "$(runs)"
check "a runtime library changed: program" \
  "$(printf 'main object\nlibrary one\nruntime 2\n')" "$(cat "$work/a/prog")"
link b --linker-names-inputs
check "a runtime library changed: the new program kept" 2 "$(runs)"

# Another compiler driver.
link a --linker-names-inputs
echo "# another version" >>"$work/cc"
link a --linker-names-inputs
check "another compiler driver: runs" 3 "$(runs)"

# The import library comes back with its program.
rm -f "$work"/{a,b}/{prog,lib/one.dll.a}
link a --inputs-named -Wl,--out-implib,lib/one.dll.a
link b --inputs-named -Wl,--out-implib,lib/one.dll.a
check "import library: runs" 4 "$(runs)"
check "import library: restored" "$(cat "$work/a/lib/one.dll.a")" "$(cat "$work/b/lib/one.dll.a" 2>&1)"
# A program without exports gets none, and is kept without it; an old
# import library in its place stays as it was and is not kept.
rm -f "$work"/{a,b}/{prog,lib/one.dll.a}
printf 'old\n' >"$work/a/lib/one.dll.a"
NO_IMPLIB=1 link a --inputs-named -Wl,--out-implib,lib/one.dll.a -mwindows
check "no import library: runs" 5 "$(runs)"
check "no import library: the old one left" old "$(cat "$work/a/lib/one.dll.a")"
NO_IMPLIB=1 link b --inputs-named -Wl,--out-implib,lib/one.dll.a -mwindows
check "no import library: status" 0 "$?"
check "no import library: kept: runs" 5 "$(runs)"
check "no import library: kept: program" "$(cat "$work/a/prog")" "$(cat "$work/b/prog" 2>&1)"
check "no import library: none comes back" no "$([ -e "$work/b/lib/one.dll.a" ] && echo yes || echo no)"

# A link that writes another output, or a file inside an option, or a
# library folder of the build's own, is always run.
link a --inputs-named -Wl,-Map,prog.map
link b --inputs-named -Wl,-Map,prog.map
link a --inputs-named -Wl,--version-script,main.o
link b --inputs-named -Wl,--version-script,main.o
link a --inputs-named -Llib -lone
link b --inputs-named -Llib -lone
check "outputs or inputs it cannot see: runs" 11 "$(runs)"

# Over its size, the least lately used programs go until they take nine
# tenths of it.
rm -rf "$work/cache" "$work/runs"
for n in 1 2 3; do
  dd if=/dev/zero of="$work/big$n.o" bs=512K count=3 status=none
  echo "$n" >>"$work/big$n.o"
done
big() { (cd "$work/a" && NBX_LINK_CACHE_MAX_MB=4 "$launcher" --inputs-named "$work/cc" main.o -o prog "../big$1.o"); }
big 1
touch -d '2 days ago' "$work/cache"/*/*/program
big 2
find "$work/cache" -name program -newermt '1 hour ago' -exec touch -d '1 day ago' {} +
touch -d '2 days ago' "$work/cache/trimmed"
big 3
check "trimmed: programs left" 2 "$(find "$work/cache" -name program | wc -l)"
big 2
big 3
check "trimmed: the later ones stayed: runs" 3 "$(runs)"
big 1
check "trimmed: the least lately used went: runs" 4 "$(runs)"
# Over nine tenths, under the whole: nothing goes.
touch -d '2 days ago' "$work/cache/trimmed"
(cd "$work/a" && NBX_LINK_CACHE_MAX_MB=5 "$launcher" --inputs-named "$work/cc" main.o -o prog -DFOUR)
check "under its size: programs left" 4 "$(find "$work/cache" -name program | wc -l)"

exit "$failed"
