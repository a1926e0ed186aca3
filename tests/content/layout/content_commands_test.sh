#!/usr/bin/env bash
# The content commands end to end: `pack content` prints one progress line
# per step when stdout is no terminal; `serve --port 0` prints its address,
# answers a range of a packed archive with the right bytes and length, and
# exits 0 on SIGTERM.
#   content_commands_test.sh <crayonbox>
set -u
crayonbox=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/crayon-content-XXXXXX")
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/src/mainapp/lua/Comm" "$work/src/mainapp/mainappraw/pic"
echo '{"wrapVersion":4,"resVersion":1}' >"$work/src/config.json"
echo 'print(1)' >"$work/src/mainapp/lua/Comm/Main.lua"
head -c 20000 /dev/urandom >"$work/src/mainapp/mainappraw/pic/a.png"

"$crayonbox" pack content "$work/src" "$work/out" >"$work/pack.out" 2>"$work/pack.err"
[ $? -eq 0 ] || fail "pack exited non-zero: $(cat "$work/pack.err")"
[ "$(grep -c '^\[[0-9]*/8\] ' "$work/pack.out")" -eq 8 ] || fail "pack progress: $(cat "$work/pack.out")"
grep -q $'\r' "$work/pack.out" && fail "pack drew a bar into a pipe"
root="$work/out/server/android/production/4"
for f in mainapp.txt mainapp.zip mainapp.zip.txt mainapplua.zip.txt mainappraw.zip.txt lua/Comm/Main.lua; do
  [ -f "$root/$f" ] || fail "no $f in the server tree"
done
[ "$(cut -d'|' -f2 "$root/mainapp.zip.txt")" -eq "$(stat -c %s "$root/mainapp.zip")" ] || fail "description size"

"$crayonbox" pack content "$work/none" "$work/out2" >/dev/null 2>"$work/bad.err"
[ $? -eq 1 ] || fail "pack of a missing folder did not exit 1"

"$crayonbox" serve "$work/out/server" --port 0 >"$work/serve.out" 2>&1 &
server_pid=$!
address=
for _ in $(seq 100); do
  address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/serve.out" 2>/dev/null) && break
  sleep 0.05
done
[ -n "$address" ] || fail "serve printed no address: $(cat "$work/serve.out")"
if [ -n "$address" ]; then
  curl -s -D "$work/headers" -r 100-1099 -o "$work/range" "${address}android/production/4/mainapp.zip"
  tail -c +101 "$root/mainapp.zip" | head -c 1000 | cmp -s - "$work/range" || fail "range bytes differ"
  grep -qi '^Content-Length: 1000' "$work/headers" || fail "range length: $(cat "$work/headers")"
  grep -q ' 206 ' "$work/headers" || fail "range status: $(head -1 "$work/headers")"
fi
kill -TERM "$server_pid"
wait "$server_pid"
[ $? -eq 0 ] || fail "serve did not exit 0 on SIGTERM"
server_pid=

"$crayonbox" serve "$work/none" --port 0 >/dev/null 2>&1
[ $? -eq 1 ] || fail "serve of a missing folder did not exit 1"

[ $failures -eq 0 ] && echo "content commands: ok"
exit $failures
