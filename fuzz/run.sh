#!/usr/bin/env bash
# Runs each fuzz target for a while on its seed corpus.
#   fuzz/run.sh <build dir> [seconds per target] [target...]
# With no target named, runs every target the build defines (the list
# <build dir>/fuzz-targets.txt that configuring writes). New inputs go to
# <build dir>/fuzz-corpus/<target>, crashes to <build dir>/fuzz-artifacts/<target>/;
# the seeds in fuzz/corpus stay as they are.
#
# FUZZ_SEED fixes libFuzzer's random seed (CI does, so that a run is
# repeatable). The targets' temporary files go to a fresh folder under
# FUZZ_TMP (default /dev/shm): the prefs target syncs every file it writes,
# which on a disk makes it a hundred times slower.
set -euo pipefail
build=${1:?usage: fuzz/run.sh <build dir> [seconds] [target...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : $# ))
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  list="$build/fuzz-targets.txt"
  [ -f "$list" ] || { echo "fuzz/run.sh: $list is missing; configure with CRAYON_FUZZ=ON" >&2; exit 1; }
  mapfile -t targets < <(grep -v '^$' "$list")
  [ ${#targets[@]} -gt 0 ] || { echo "fuzz/run.sh: $list names no target" >&2; exit 1; }
fi

tmp_root=${FUZZ_TMP:-/dev/shm}
[ -d "$tmp_root" ] && [ -w "$tmp_root" ] || tmp_root=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$tmp_root/crayon-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

status=0
for t in "${targets[@]}"; do
  work="$build/fuzz-corpus/$t"
  artifacts="$build/fuzz-artifacts/$t/"
  mkdir -p "$work" "$artifacts"
  args=("$work")
  if [ -d "$here/corpus/$t" ]; then args+=("$here/corpus/$t"); else echo "!! $t has no seeds in fuzz/corpus/$t"; fi
  [ -f "$here/$t.dict" ] && args+=(-dict="$here/$t.dict")
  [ -n "${FUZZ_SEED:-}" ] && args+=(-seed="$FUZZ_SEED")
  echo "== $t (${seconds}s)"
  if [ ! -x "$build/bin/$t" ]; then
    echo "!! $t was not built"
    status=1
    continue
  fi
  if ! TMPDIR="$scratch" \
       ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
       UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
       "$build/bin/$t" "${args[@]}" \
         -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
         -artifact_prefix="$artifacts" -print_final_stats=1; then
    echo "!! $t found a fault; see $artifacts"
    status=1
  fi
done
exit $status
