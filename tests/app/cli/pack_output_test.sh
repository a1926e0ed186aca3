#!/usr/bin/env bash
# `pack bundles` and `pack content` refuse an output folder that is their
# source folder or lies inside it (exit 1, nothing written, every source file
# kept); a sibling whose name merely starts with the source's still packs.
#   pack_output_test.sh <crayonbox>
set -u
crayonbox=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/crayon-pack-out-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A bundle folder whose lower-case name is free, beside a file named as the
# folder's manifest.
mkdir -p "$work/b/ui/A.bndl"
echo data >"$work/b/ui/A.bndl/f.txt"
echo 'my notes' >"$work/b/ui/ui"
mkdir -p "$work/c/mainapp/lua/Comm"
echo '{"wrapVersion":4,"resVersion":1}' >"$work/c/config.json"
echo 'print(1)' >"$work/c/mainapp/lua/Comm/Main.lua"
ln -s "$work/b/ui" "$work/link-into-b"
(cd "$work" && find b c -print0 | sort -z | xargs -0 md5sum 2>/dev/null) >"$work/before"

refused() {  # refused <kind> <src> <out>
  "$crayonbox" pack "$1" "$2" "$3" >/dev/null 2>"$work/err"
  local status=$?
  [ $status -eq 1 ] || fail "pack $1 $2 $3 exited $status"
  grep -q 'is the source folder .* or inside it' "$work/err" || fail "pack $1 $2 $3: $(cat "$work/err")"
}
refused bundles "$work/b" "$work/b"
refused bundles "$work/b/" "$work/b/ui/A.bndl"
refused bundles "$work/b" "$work/b/new/../ui"
refused bundles "$work/b" "$work/link-into-b/out"
refused content "$work/c" "$work/c"
refused content "$work/c" "$work/c/mainapp/out"
(cd "$work" && find b c -print0 | sort -z | xargs -0 md5sum 2>/dev/null) | cmp -s "$work/before" - ||
  fail "the source trees changed: $(cd "$work" && find b c)"

"$crayonbox" pack bundles "$work/b" "$work/b2" >/dev/null 2>"$work/err" || fail "pack into b2: $(cat "$work/err")"
[ -f "$work/b2/ui/a.bndl" ] || fail "pack into b2 wrote no ui/a.bndl"
"$crayonbox" pack content "$work/c" "$work/c-out" >/dev/null 2>"$work/err" || fail "pack into c-out: $(cat "$work/err")"
[ -f "$work/c-out/package/lua.zip" ] || fail "pack into c-out wrote no package/lua.zip"

if [ $failures -eq 0 ]; then echo "pack output: ok"; else exit 1; fi
