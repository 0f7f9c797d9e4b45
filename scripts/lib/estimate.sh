#!/usr/bin/env bash
# Prints a run's phases (build/logs/phases.tsv, written by scripts/test):
# each phase's start, end, length and processor time, the whole run's
# processor time, and what the run makes on two cores.
#
#   bash scripts/lib/estimate.sh [phases.tsv]
#
# Two cores: every phase but the fuzz targets keeps the cores it has busy
# (compilers, test programs; the Windows tests' waits on dialogs and timers
# fall in beside the native builds), so a two-core run takes about its
# processor time over two. The fuzz targets run for a fixed time each, one
# per job: on two cores they take targets x seconds / 2, which their
# processor time over two also gives. So: processor time / 2, as a floor
# that a run on two idle cores meets within the serial steps' waits.
set -euo pipefail
file=${1:-build/logs/phases.tsv}
if [ ! -f "$file" ]; then
  echo "estimate: no phases in $file: run scripts/test first" >&2
  exit 1
fi
echo "  start   end   length  processor  phase"
awk -F'\t' '
  NR == 1 { next }
  {
    printf "  %5d %5d  %5d s  %8.1f s  %s\n", $2, $3, $3 - $2, $4, $1
    cpu += $4
    if ($3 > wall) wall = $3
  }
  END {
    printf "whole run: %d s on this machine; processor time %.1f s (%.1f min)\n", wall, cpu, cpu / 60
    printf "on two cores: about %.1f min (processor time / 2)\n", cpu / 120
  }' "$file"
# Processor time per thousand lines of product code (every *.cpp and *.h but
# the tests, fuzz targets, benchmarks and test support), the figure to
# multiply by the lines still to come.
root=$(cd "$(dirname "$0")/../.." && pwd)
lines=$(cd "$root" && git ls-files -z '*.cpp' '*.h' |
  grep -zvE '(^|/)(tests|fuzz)/|^(bench|testing)/' | xargs -0 cat | wc -l)
awk -F'\t' -v lines="$lines" 'NR > 1 { cpu += $4 }
  END { printf "product code: %d lines; processor time per thousand lines: %.1f s\n", lines, cpu / (lines / 1000) }' "$file"
