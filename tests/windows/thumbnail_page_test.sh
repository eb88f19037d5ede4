#!/usr/bin/env bash
# sylvadex-cli.exe --tables under Wine makes its thumbnails with WIC: every
# <img> of the page, and each file its srcset names, is there, at the size
# the page says; a picture cut short is a warning and a plain link.
#
# Usage: thumbnail_page_test.sh WINDOWS_EXE SOURCE_DIR   (wine on PATH;
# WINEPREFIX as the caller set it)
set -euo pipefail
windows_exe=$(realpath "$1")
pictures=$(realpath "$2")/tests/windows/pictures
export LANG=C.UTF-8 WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/Photos
mkdir -p "$tree/Trip" "$work/out"
cp "$pictures/rotated6.jpg" "$tree/turned.jpg"
cp "$pictures/rotated6-cut-short.jpg" "$tree/broken.jpg"
# A 600 x 400 BMP, grey, written byte by byte.
python3 - "$tree/Trip/wide.bmp" <<'PY'
import struct, sys
width, height = 600, 400
row = bytes([128, 128, 128]) * width  # 1800 bytes: a multiple of four
pixels = row * height
header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], 'wb').write(header + info + pixels)
PY

failures=0
fail() {
  echo "thumbnail_page_test: $*" >&2
  failures=$((failures + 1))
}

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

(cd "$work" && wine "$windows_exe" --no-settings --tables \
  -o "$(windows_path "$work/out/index.html")" "$(windows_path "$tree")" \
  >"$work/stdout" 2>"$work/stderr") || fail "sylvadex-cli.exe failed: $(cat "$work/stderr")"
page=$work/out/index.html
[[ -f "$page" ]] || { fail "no page"; exit 1; }

grep -q "broken.jpg': It is damaged: the picture ends early." "$work/stderr" ||
  fail "no warning for the picture cut short: $(cat "$work/stderr")"

# Every <img>: its file, and each file of its srcset.
images=$(grep -o '<img [^>]*>' "$page" || true)
[[ $(grep -c . <<<"$images") == 2 ]] || fail "want 2 thumbnails, the page has: $images"
while IFS= read -r img; do
  [[ -n "$img" ]] || continue
  files=$(sed -n 's/.* src="\([^"]*\)".*/\1/p' <<<"$img")
  srcset=$(sed -n 's/.* srcset="\([^"]*\)".*/\1/p' <<<"$img")
  for entry in ${srcset//,/ }; do
    [[ "$entry" == *x ]] || files+=$'\n'"$entry"
  done
  while IFS= read -r file; do
    [[ -f "$work/out/$file" ]] || fail "missing $file of $img"
  done <<<"$files"
done <<<"$images"

grep -q 'width="48" height="64"[^>]*alt="turned.jpg"' "$page" ||
  fail "the turned picture is not 48 x 64: $images"
grep -q 'srcset="[^"]*-2x.jpg 2x" width="240" height="160"[^>]*alt="wide.bmp"' "$page" ||
  fail "the BMP is not 240 x 160 with a copy at twice the size: $images"
grep -q 'broken.jpg' "$page" || fail "the broken picture is not listed"

# A second build makes nothing new: the same files, unchanged.
before=$(cd "$work/out" && ls -l --time-style=full-iso index_files)
(cd "$work" && wine "$windows_exe" --no-settings --tables \
  -o "$(windows_path "$work/out/index.html")" "$(windows_path "$tree")" >/dev/null 2>&1) ||
  fail "the second build failed"
after=$(cd "$work/out" && ls -l --time-style=full-iso index_files)
[[ "$before" == "$after" ]] || fail "the second build changed the thumbnails:"$'\n'"$before"$'\n'"$after"

((failures == 0)) || exit 1
echo "thumbnail_page_test: ok"
