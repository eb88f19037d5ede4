#!/usr/bin/env bash
# The Windows window writes what the Linux window writes: sylvadex.exe is
# driven by window_program_test.exe (fields filled, Build, Exit) in a
# program folder holding a tree; the Linux sylvadex then runs with the
# settings files the Windows one saved (-AUTOGO -AUTOEXIT, offscreen) on
# the same tree in a folder of its own. The pages and the settings files
# must be byte for byte the same.
#
# Usage: same_window_test.sh LINUX_SYLVADEX WINDOW_PROGRAM_TEST_EXE
set -euo pipefail
linux_window=$(realpath "$1")
test_exe=$(realpath "$2")
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
export LANG=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "same_window_test: $*" >&2
  failures=$((failures + 1))
}

# The tree, the same in both program folders; the test expects notes.txt in
# the page and Nested/ excluded.
make_tree() {
  local tree=$1/Favorites
  mkdir -p "$tree/Café" "$tree/Nested/Deeper" "$tree/日本語"
  printf 'text' >"$tree/notes.txt"
  printf 'text' >"$tree/a&b <c>.txt"
  printf 'GIF89a' >"$tree/Café/photo.gif"
  printf 'text' >"$tree/Nested/Deeper/deep.txt"
  printf 'text' >"$tree/日本語/ファイル.txt"
  printf '[InternetShortcut]\r\nURL=http://example.org/a?b=1&c=2\r\n' >"$tree/Example.url"
}
windows=$work/windows
linux=$work/linux
make_tree "$windows"
make_tree "$linux"

SYLVADEX_WINDOW_TEST_KEEP="Z:${windows//\//\\}" bash "$here/run_windowed.sh" "$test_exe" \
  --gtest_filter=WindowProgramTest.BuildFromTheFieldsShowsTheResultAndExitSavesThem \
  >"$work/windows.log" 2>&1 || { cat "$work/windows.log" >&2; fail "the Windows window run failed"; }

for file in SYLDEX.DAT SYLDEX.OPT; do
  [[ -f "$windows/$file" ]] || fail "the Windows window saved no $file"
done
if ((failures == 0)); then
  cp "$windows/SYLDEX.DAT" "$windows/SYLDEX.OPT" "$linux/"
  cp "$linux_window" "$linux/sylvadex"
  (cd "$linux" && QT_QPA_PLATFORM=offscreen ./sylvadex -AUTOGO -AUTOEXIT >"$work/linux.log" 2>&1) ||
    fail "the Linux window failed: $(cat "$work/linux.log")"
  for file in page.html SYLDEX.DAT SYLDEX.OPT; do
    if ! cmp -s "$windows/$file" "$linux/$file"; then
      fail "$file differs between the Windows and the Linux window:"
      diff <(tr '\r' '\n' <"$windows/$file") <(tr '\r' '\n' <"$linux/$file") >&2 || true
    fi
  done
fi

if ((failures > 0)); then
  echo "same_window_test: $failures failure(s)" >&2
  exit 1
fi
echo "same_window_test: the page ($(wc -c <"$windows/page.html") bytes) and the settings files are the same"
