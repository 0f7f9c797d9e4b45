#!/usr/bin/env bash
# The patch tool's main job under wine against its peers under the same
# wine, in one run: wine's "xcopy /E /I /Y" of the same files, and a plain
# walker of this benchmark's own that copies each file with CopyFileW (the
# practical floor for installing files one by one). Two payloads: many small
# files (5 000 files of 1-16 KiB) and a mixed 500 MB one. Each program runs
# twice, alternating with the others; the best time of each counts. Not part
# of scripts/test.
#
#   bench/patch_install_bench.sh [small|mix|both]     (default both)
#
# The patch tool is built once per payload (it carries the payload inside),
# in build/patch-bench-<payload>-windows. Its time is the request's own,
# from pressing 開始 to the message box (the UI driver reports it), without
# wine's start-up; the peers' times include starting xcopy, not wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
which_payloads=${1:-both}

bench="$root/build/patch-bench"
mkdir -p "$bench"

# ---- the payloads: deterministic sizes, random contents ----
add_file() {  # add_file <folder> <index> <size>
  mkdir -p "$1"
  head -c "$3" /dev/urandom >"$1/file$2.bin"
}

make_small() {  # 5 000 files of 1-16 KiB over ten folders
  local payload="$bench/payload-small" i
  [ -f "$payload.complete" ] && return
  echo "bench: making the small-files payload"
  rm -rf "$payload"
  RANDOM=7
  for ((i = 0; i < 5000; i++)); do
    add_file "$payload/part$((i % 10))" "$i" $(((1 + RANDOM % 16) * 1024))
  done
  touch "$payload.complete"
}

make_mix() {  # 500 MB: a tenth in small files, four tenths medium, half large
  local payload="$bench/payload-mix" budget=$((500 * 1024 * 1024)) total=0 i=0 size
  [ -f "$payload.complete" ] && return
  echo "bench: making the mixed payload"
  rm -rf "$payload"
  RANDOM=9
  while ((total < budget / 10)); do
    size=$(((1 + RANDOM % 16) * 1024))
    add_file "$payload/part$((i % 10))" "$i" "$size"; total=$((total + size)); i=$((i + 1))
  done
  while ((total < budget / 2)); do
    size=$(((64 + RANDOM % 961) * 1024))
    add_file "$payload/part$((i % 10))" "$i" "$size"; total=$((total + size)); i=$((i + 1))
  done
  while ((total < budget)); do
    size=$(((16 + RANDOM % 17) * 1024 * 1024))
    add_file "$payload/part$((i % 10))" "$i" "$size"; total=$((total + size)); i=$((i + 1))
  done
  touch "$payload.complete"
}

# ---- the programs ----
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build_tool() {  # build_tool <payload name>
  local build="$root/build/patch-bench-$1-windows"
  echo "bench: building the patch tool with the $1 payload (build/patch-bench-$1-windows)"
  { cmake --preset windows -B "$build" -DNBX_PATCH_PAYLOAD="$bench/payload-$1" \
      -DNBX_BUILD_TESTS=OFF -DNBX_BUILD_BENCHMARKS=ON &&
    cmake --build "$build" -j 6 \
      --target kumomado_patch patch_ui_driver patch_registry_tool copy_peers; } \
    >"$bench/build-$1.log" 2>&1 || { tail -n 30 "$bench/build-$1.log"; exit 1; }
}

# ---- wine, without a display of its own ----
export WINEPREFIX="$bench/wineprefix" WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
display_number=$((300 + RANDOM % 100))
xvfb_pid=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
winpath() { printf 'Z:%s' "${1//\//\\}"; }

start_wine() {
  Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >"$bench/xvfb.log" 2>&1 </dev/null &
  xvfb_pid=$!
  export DISPLAY=":$display_number"
  "$wineserver" -p >>"$bench/wine.log" 2>&1 </dev/null &
  sleep 0.5
  [ -f "$WINEPREFIX/system.reg" ] ||
    WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i >>"$bench/wine.log" 2>&1 </dev/null
  "$wine" reg add 'HKCU\Software\Wine\AppDefaults\Patch.exe\X11 Driver' /v Managed /d N /f \
    >>"$bench/wine.log" 2>&1
}

# Each run starts from an empty target and ends with a comparison of the
# copy with the payload; it prints the milliseconds.
run_patch() {  # run_patch <payload name>
  local bin="$root/build/patch-bench-$1-windows/patch" payload="$bench/payload-$1"
  local target="$WINEPREFIX/drive_c/bench/install" output
  rm -rf "$target"
  mkdir -p "$target"
  (cd "$payload" && find . -mindepth 1 -type d) | while read -r d; do mkdir -p "$target/$d"; done
  "$wine" "$bin/patch_registry_tool.exe" set InstallLocation 'C:\bench\install' >/dev/null
  output=$("$wine" "$bin/patch_ui_driver.exe" --press "$(winpath "$bin/Patch.exe")")
  echo "$output" | grep -q 'パッチを適用しました' ||
    { echo "$output" >&2; echo "bench: the patch failed" >&2; exit 1; }
  diff -rq "$payload" "$target" >/dev/null ||
    { echo "bench: the installed files differ from the payload" >&2; exit 1; }
  rm -rf "$target"
  echo "$output" | sed -n 's/^request ms: //p' | tr -d '\r'
}

run_peer() {  # run_peer <payload name> walk|xcopy
  local peers="$root/build/patch-bench-$1-windows/bench/copy_peers.exe"
  local payload="$bench/payload-$1" target="$WINEPREFIX/drive_c/bench/$2" output
  rm -rf "$target"
  output=$("$wine" "$peers" "$2" "$(winpath "$payload")" "C:\\bench\\$2") ||
    { echo "$output" >&2; echo "bench: $2 failed" >&2; exit 1; }
  diff -rq "$payload" "$target" >/dev/null ||
    { echo "bench: $2 made a different copy" >&2; exit 1; }
  rm -rf "$target"
  echo "$output" | sed -n "s/^$2 ms: \\([0-9]*\\).*/\\1/p" | tr -d '\r'
}

best() { printf '%s\n' "$@" | sort -n | head -n 1; }

measure() {  # measure <payload name>
  local payload="$bench/payload-$1" files bytes p=() x=() w=() round
  files=$(find "$payload" -type f | wc -l)
  bytes=$(find "$payload" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  for round in 1 2; do
    sync
    p+=("$(run_patch "$1")")
    sync
    x+=("$(run_peer "$1" xcopy)")
    sync
    w+=("$(run_peer "$1" walk)")
  done
  awk -v name="$1" -v f="$files" -v b="$bytes" -v p="$(best "${p[@]}")" -v x="$(best "${x[@]}")" \
      -v w="$(best "${w[@]}")" -v pa="${p[*]}" -v xa="${x[*]}" -v wa="${w[*]}" 'BEGIN {
    mb = b / 1048576;
    printf "payload %s: %d files, %.1f MB (ms of each run: patch %s, xcopy %s, walker %s)\n",
           name, f, mb, pa, xa, wa;
    printf "  %-22s %8d ms %8.3f ms/file %8.1f MB/s\n", "patch tool", p, p / f, mb / (p / 1000);
    printf "  %-22s %8d ms %8.3f ms/file %8.1f MB/s\n", "xcopy /E /I /Y", x, x / f, mb / (x / 1000);
    printf "  %-22s %8d ms %8.3f ms/file %8.1f MB/s\n", "CopyFileW walker", w, w / f, mb / (w / 1000);
    printf "  patch tool time / xcopy time: %.2f; / walker time: %.2f\n", p / x, p / w }'
}

payloads=()
case "$which_payloads" in
  small) payloads=(small) ;;
  mix) payloads=(mix) ;;
  both) payloads=(small mix) ;;
  *) echo "usage: $0 [small|mix|both]" >&2; exit 2 ;;
esac
for name in "${payloads[@]}"; do
  "make_$name"
  build_tool "$name"
done
start_wine
for name in "${payloads[@]}"; do
  measure "$name"
done
