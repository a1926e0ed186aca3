#!/usr/bin/env bash
# Runs each fuzz target for a while on its seed corpus.
#   fuzz/run.sh <build dir> [seconds per target] [target...]
# New inputs go to <build dir>/fuzz-corpus/<target>, crashes to
# <build dir>/fuzz-artifacts/<target>/; the seeds in fuzz/corpus stay as they are.
set -euo pipefail
build=${1:?usage: fuzz/run.sh <build dir> [seconds] [target...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : $# ))
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_object_template fuzz_prefs_file fuzz_image_decode)

status=0
for t in "${targets[@]}"; do
  work="$build/fuzz-corpus/$t"
  artifacts="$build/fuzz-artifacts/$t/"
  mkdir -p "$work" "$artifacts"
  echo "== $t (${seconds}s)"
  if ! ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
       UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
       "$build/bin/$t" "$work" "$here/corpus/$t" -dict="$here/$t.dict" \
         -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
         -artifact_prefix="$artifacts" -print_final_stats=1; then
    echo "!! $t found a fault; see $artifacts"
    status=1
  fi
done
exit $status
