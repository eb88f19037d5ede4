#!/usr/bin/env bash
# A Chromium Bookmarks file gives the same page on both systems: converts a
# small one with awkward titles (markup characters, quotes, non-ASCII, names
# Windows keeps for devices, a script address) with the Linux sylvadex-cli and
# with sylvadex-cli.exe under Wine and compares the pages byte for byte. Then
# checks that the exe refuses an HTML export and a Firefox database, naming
# the file and what it reads, with status 1.
#
# Usage: bookmark_page_test.sh LINUX_CLI WINDOWS_EXE   (wine on PATH;
# WINEPREFIX as the caller set it)
set -euo pipefail
linux_cli=$(realpath "$1")
windows_exe=$(realpath "$2")
export LANG=C.UTF-8 WINEDEBUG=-all TZ=UTC

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile="$work/Edge profile"
mkdir -p "$profile"
cat >"$profile/Bookmarks" <<'JSON'
{
   "checksum": "0123456789abcdef",
   "roots": {
      "bookmark_bar": {
         "children": [ {
            "date_added": "13300000000000000", "id": "4", "type": "url",
            "name": "Fish & <Chips> \"quoted\" 'single'", "url": "https://example.org/a?b=1&c=2"
         }, {
            "children": [ {
               "date_added": "13300000002000000", "id": "6", "type": "url",
               "name": "Caf\u00e9 \u65e5\u672c\u8a9e \ud83d\ude00", "url": "https://example.org/\u00fc"
            }, {
               "id": "7", "type": "url", "name": "CON", "url": "http://example.org/con"
            }, {
               "id": "8", "type": "url", "name": "a:b|c?*", "url": "http://example.org/%41 b"
            }, {
               "id": "9", "type": "url", "name": "Runs script", "url": "javascript:alert(1)"
            } ],
            "date_added": "13300000001000000", "id": "5", "type": "folder",
            "name": "\u00c4rger/\u00d6l \\ back"
         }, {
            "id": "10", "type": "url", "name": "", "url": "https://example.org/untitled"
         } ],
         "date_added": "13200000000000000", "id": "1", "name": "Bookmarks bar", "type": "folder"
      },
      "other": {
         "children": [ { "id": "11", "type": "url", "name": "  Spaced   out  ",
                         "url": "ftp://example.org/file.txt" } ],
         "id": "2", "name": "Other bookmarks", "type": "folder"
      },
      "synced": { "children": [ ], "id": "3", "name": "Mobile bookmarks", "type": "folder" }
   },
   "version": 1
}
JSON

failures=0
fail() {
  echo "bookmark_page_test: $*" >&2
  failures=$((failures + 1))
}

# The Windows name of a Linux path, as Wine shows it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

common=(--no-settings --no-as-of -t "Bookmarks of both systems")
(cd "$work" && "$linux_cli" "${common[@]}" -o "$work/linux.html" --bookmarks "$profile/Bookmarks" \
  >"$work/linux.out") || fail "the Linux sylvadex-cli failed"
(cd "$work" && wine "$windows_exe" "${common[@]}" -o "$(windows_path "$work/windows.html")" \
  --bookmarks "$(windows_path "$profile/Bookmarks")" >"$work/windows.out" 2>"$work/windows.err") ||
  fail "sylvadex-cli.exe failed: $(cat "$work/windows.err")"
# The fixture's titles reach the page (a page of nothing would compare equal).
for title in 'Fish &amp; &lt;Chips&gt;' 'Caf&#233; &#26085;&#26412;&#35486; &#128512;' 'a:b|c?*' '>Spaced out<'; do
  grep -qF "$title" "$work/linux.html" || fail "the Linux page lacks '$title'"
done
if ! cmp -s "$work/linux.html" "$work/windows.html"; then
  fail "the pages differ:"
  diff <(tr '\r' '\n' <"$work/linux.html") <(tr '\r' '\n' <"$work/windows.html") >&2 || true
fi
grep -q "Page written: " "$work/windows.out" || fail "no summary line: $(cat "$work/windows.out")"

# The kinds the Windows build does not read: refused by name, status 1,
# nothing written.
printf '<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n<DT><A HREF="https://example.org/">Example</A>\n</DL><p>\n' \
  >"$work/exported bookmarks.html"
printf 'SQLite format 3\0' >"$work/places.sqlite"
head -c 4000 /dev/zero >>"$work/places.sqlite"
for refused in "exported bookmarks.html|a bookmark file exported as HTML" \
               "places.sqlite|Firefox's bookmarks database (places.sqlite)"; do
  name=${refused%%|*}
  what=${refused#*|}
  file=$(windows_path "$work/$name")
  status=0
  (cd "$work" && wine "$windows_exe" --no-settings -o "$(windows_path "$work/refused.html")" \
    --bookmarks "$file" >/dev/null 2>"$work/refused.err") || status=$?
  [[ $status == 1 ]] || fail "$name: ended with status $status, not 1"
  expected="The Windows build reads Chromium and Edge 'Bookmarks' files only; '$file' is $what"
  grep -qF -- "$expected" "$work/refused.err" ||
    fail "$name: not refused with the message: $(cat "$work/refused.err")"
  [[ ! -e "$work/refused.html" ]] || fail "$name: a page was written all the same"
done

if ((failures > 0)); then
  echo "bookmark_page_test: $failures failure(s)" >&2
  exit 1
fi
echo "bookmark_page_test: the Linux and Windows bookmark pages are the same"
