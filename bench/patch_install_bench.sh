#!/usr/bin/env bash
# Throughput of the patch tool installing a 500 MB payload of mixed file
# sizes under wine, as a ratio to `cp -r` of the same files on the same disk,
# measured in one run. Not part of scripts/test.
#
#   bench/patch_install_bench.sh [megabytes]     (default 500)
#
# The tool is built in build/patch-bench-windows with the generated payload
# embedded; the time is the request's own, from pressing 開始 to the message
# box (the UI driver reports it), without wine's start-up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
megabytes=${1:-500}

bench="$root/build/patch-bench"
build="$root/build/patch-bench-windows"
payload="$bench/payload"
mkdir -p "$bench"

# ---- the payload: deterministic sizes, random contents ----
marker="$bench/payload-$megabytes.complete"
if [ ! -f "$marker" ]; then
  echo "bench: making a ${megabytes} MB payload"
  rm -rf "$payload" "$bench"/payload-*.complete
  mkdir -p "$payload"
  budget=$((megabytes * 1024 * 1024))
  total=0
  i=0
  RANDOM=9
  # A tenth of the bytes in small files (1-16 KiB), four tenths in medium
  # ones (64 KiB - 1 MiB), half in large ones (16-32 MiB), over ten folders.
  add_file() {
    local size=$1 folder="$payload/part$((i % 10))"
    mkdir -p "$folder"
    head -c "$size" /dev/urandom >"$folder/file$i.bin"
    total=$((total + size))
    i=$((i + 1))
  }
  while ((total < budget / 10)); do add_file $(((1 + RANDOM % 16) * 1024)); done
  while ((total < budget / 2)); do add_file $(((64 + RANDOM % 961) * 1024)); done
  while ((total < budget)); do add_file $(((16 + RANDOM % 17) * 1024 * 1024)); done
  touch "$marker"
fi
files=$(find "$payload" -type f | wc -l)
bytes=$(find "$payload" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "bench: payload of $files files, $bytes bytes"

# ---- the tool, built for that payload ----
echo "bench: building the patch tool with the payload (build/patch-bench-windows)"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
{ cmake --preset windows -B "$build" -DNBX_PATCH_PAYLOAD="$payload" -DNBX_BUILD_TESTS=OFF &&
  cmake --build "$build" -j "$(nproc)" --target kumomado_patch patch_ui_driver patch_registry_tool; } \
  >"$bench/build.log" 2>&1 || { tail -n 30 "$bench/build.log"; exit 1; }
bin="$build/patch"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# ---- wine, without a display of its own ----
export WINEPREFIX="$bench/wineprefix" WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
display_number=$((300 + RANDOM % 100))
Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >"$bench/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
export DISPLAY=":$display_number"
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
"$wineserver" -p >>"$bench/wine.log" 2>&1 </dev/null &
sleep 0.5
[ -f "$WINEPREFIX/system.reg" ] ||
  WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i >>"$bench/wine.log" 2>&1 </dev/null
"$wine" reg add 'HKCU\Software\Wine\AppDefaults\Patch.exe\X11 Driver' /v Managed /d N /f \
  >>"$bench/wine.log" 2>&1

# ---- the patch tool ----
target="$WINEPREFIX/drive_c/bench/install"
rm -rf "$target"
mkdir -p "$target"
(cd "$payload" && find . -mindepth 1 -type d) | while read -r d; do mkdir -p "$target/$d"; done
"$wine" "$bin/patch_registry_tool.exe" set InstallLocation 'C:\bench\install'
sync
output=$("$wine" "$bin/patch_ui_driver.exe" --press "$(winpath "$bin/Patch.exe")")
echo "$output" | grep -q 'パッチを適用しました' || { echo "$output"; echo "bench: the patch failed"; exit 1; }
patch_ms=$(echo "$output" | sed -n 's/^request ms: //p' | tr -d '\r')
diff -rq "$payload" "$target" >/dev/null ||
  { echo "bench: the installed files differ from the payload"; exit 1; }

# ---- cp -r of the same files on the same disk ----
copy="$bench/cp-target"
rm -rf "$copy"
sync
# Both timed until the program is done, before the data reach the disk.
start=$(date +%s%N)
cp -r "$payload" "$copy"
cp_ms=$((($(date +%s%N) - start) / 1000000))
rm -rf "$copy" "$target"

mb=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
awk -v b="$bytes" -v p="$patch_ms" -v c="$cp_ms" -v mb="$mb" -v f="$files" 'BEGIN {
  pt = b / 1048576 / (p / 1000); ct = b / 1048576 / (c / 1000);
  printf "patch tool under wine: %s MB in %d files, %d ms, %.1f MB/s\n", mb, f, p, pt;
  printf "cp -r:                 %s MB in %d files, %d ms, %.1f MB/s\n", mb, f, c, ct;
  printf "ratio (patch tool / cp -r throughput): %.2f\n", pt / ct }'
