#!/usr/bin/env bash
# Runs every benchmark of a build folder; each ends with `ratio <name> <value>` lines.
set -euo pipefail
build=${1:-build-bench}
status=0
for bench in "$build"/bin/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" || status=1
done
exit $status
