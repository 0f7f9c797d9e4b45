#!/usr/bin/env bash
# Times a 1280x720 present of the GDI display method against a bare BitBlt
# of the same DIB, under wine on a virtual X server. Builds the program in
# build/window-bench-windows and prints what it printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build/window-bench-windows"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake --preset windows -B "$build" -DNBX_BUILD_TESTS=OFF -DNBX_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j 4 --target window_present_bench >/dev/null

source scripts/lib/wine.sh
source scripts/lib/xvfb.sh
log="$build/wine.log"
: >"$log"
trap 'wine_stop; xvfb_stop' EXIT
xvfb_start "$log"
wine_start "$build/wineprefix" "$log"
wine "$build/bench/window_present_bench.exe"
