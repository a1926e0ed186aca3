#!/usr/bin/env bash
# The script commands end to end: `pack scripts` writes one bundle per
# folder with a progress line each; `run --scripts` prints the scripts'
# output on stdout and exits 0, or 1 with the error and its traceback on
# stderr after an uncaught script error.
#   scripts_commands_test.sh <crayonbox> <fixture scripts> <broken scripts> <path scripts>
set -u
crayonbox=$1 scripts=$2 broken=$3 paths=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/crayon-cli-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$crayonbox" pack scripts "$scripts" "$work/out" >"$work/pack.out" 2>"$work/pack.err"
[ $? -eq 0 ] || fail "pack exited $? ($(cat "$work/pack.err"))"
for b in lua_comm lua_games_puzzle lua_a.bndl; do
  [ -s "$work/out/lua/$b.bndl" ] || fail "pack wrote no lua/$b.bndl"
done
[ "$(grep -c '^\[[0-9]/3\] lua/.*\.bndl: [0-9]* scripts\?$' "$work/pack.out")" -eq 3 ] || fail "pack progress: $(cat "$work/pack.out")"

"$crayonbox" pack scripts "$work/no-such-folder" "$work/out2" >/dev/null 2>"$work/pack-bad.err"
[ $? -eq 1 ] || fail "pack of a missing folder did not exit 1"
grep -q 'not a folder' "$work/pack-bad.err" || fail "pack of a missing folder: $(cat "$work/pack-bad.err")"

"$crayonbox" run --scripts "$scripts" --headless --frames 5 >"$work/run.out" 2>"$work/run.err"
[ $? -eq 0 ] || fail "run exited non-zero: $(cat "$work/run.err")"
printf 'Main.lua loaded\nMain {"runs":1} hello\n' | cmp -s - "$work/run.out" || fail "run output: $(cat "$work/run.out")"

"$crayonbox" run --scripts "$broken" --headless --frames 5 >"$work/broken.out" 2>"$work/broken.err"
status=$?
[ $status -eq 1 ] || fail "run of a broken script exited $status"
[ "$(cat "$work/broken.out")" = "before the error" ] || fail "broken run output: $(cat "$work/broken.out")"
grep -q 'Comm/Main.lua:4: attempt to index local .board. (a nil value)' "$work/broken.err" || fail "no error message: $(cat "$work/broken.err")"
grep -q 'stack traceback:' "$work/broken.err" || fail "no traceback"
grep -q "Comm/Main.lua:8: in function 'Main'\|Comm/Main.lua:8:" "$work/broken.err" || fail "traceback misses Main's line"
grep -q 'ran 5 frames' "$work/broken.err" || fail "the shell did not keep running"

# --content and --data: the scripts read the given package content folder
# and keep their store in the given data folder, which outlives the run.
mkdir -p "$work/content"
printf 'from the package' >"$work/content/hello.txt"
for run in 1 2; do
  "$crayonbox" run --scripts "$paths" --content "$work/content" --data "$work/data/new" --headless --frames 2 \
    >"$work/paths$run.out" 2>"$work/paths$run.err"
  [ $? -eq 0 ] || fail "run $run with --content/--data exited non-zero: $(cat "$work/paths$run.err")"
  printf 'content: from the package\nruns: %s\n' $run | cmp -s - "$work/paths$run.out" ||
    fail "run $run with --content/--data printed: $(cat "$work/paths$run.out")"
done
[ -s "$work/data/new/data.db" ] || fail "no data.db in the --data folder"
[ -s "$work/data/new/lua/lua_comm.bndl" ] || fail "the scripts were not packed into the --data folder"
[ ! -e "$work/content/lua" ] || fail "the package content folder was written"
printf 'x' >"$work/a-file"
"$crayonbox" run --data "$work/a-file/data" --headless --frames 1 >/dev/null 2>"$work/bad-data.err"
[ $? -eq 1 ] || fail "a --data folder that cannot be made did not exit 1"
grep -q 'cannot use .* as the data folder' "$work/bad-data.err" || fail "bad --data: $(cat "$work/bad-data.err")"

if [ $failures -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; exit 1; fi
