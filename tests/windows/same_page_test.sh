#!/usr/bin/env bash
# The same tree gives the same page on both systems: builds a fixture tree
# with the Linux sylvadex-cli and with sylvadex-cli.exe under Wine and
# compares the pages byte for byte; then checks the exe's file:// addresses
# (Wine shows the Linux root as drive Z:) and that it refuses to publish over
# FTPS or SFTP, which it has no library for, before looking for a password.
#
# Usage: same_page_test.sh LINUX_CLI WINDOWS_EXE   (wine on PATH; WINEPREFIX
# as the caller set it)
set -euo pipefail
linux_cli=$(realpath "$1")
windows_exe=$(realpath "$2")
export LANG=C.UTF-8 WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/Favorites
mkdir -p "$tree/Café" "$tree/Nested/Deeper" "$tree/Old" "$tree/日本語"
printf 'text' > "$tree/notes.txt"
printf 'text' > "$tree/B upper.TXT"
printf 'text' > "$tree/a&b <c>.txt"
printf 'text' > "$tree/100% pure #1.txt"
printf 'GIF89a' > "$tree/Café/photo.gif"
printf 'text' > "$tree/Nested/Deeper/deep.txt"
printf 'text' > "$tree/Old/left out.txt"
printf 'text' > "$tree/日本語/ファイル.txt"
printf 'text' > "$tree/emoji 😀.txt"
printf '[InternetShortcut]\r\nURL=http://example.org/a?b=1&c=2\r\n' > "$tree/Example.url"
printf '[InternetShortcut]\r\nURL=https://example.org/ü\r\n' > "$tree/日本語/Ünïcode.url"

failures=0
fail() {
  echo "same_page_test: $*" >&2
  failures=$((failures + 1))
}

# The Windows name of a Linux path, as Wine shows it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

common=(--no-settings --no-as-of -t "Pages of both systems" -x old)
(cd "$work" && "$linux_cli" "${common[@]}" -o "$work/linux.html" "$tree" >/dev/null)
(cd "$work" && wine "$windows_exe" "${common[@]}" -o "$(windows_path "$work/windows.html")" \
  "$(windows_path "$tree")" >"$work/windows.out" 2>"$work/windows.err") ||
  fail "sylvadex-cli.exe failed: $(cat "$work/windows.err")"
if ! cmp -s "$work/linux.html" "$work/windows.html"; then
  fail "the pages differ:"
  diff <(tr '\r' '\n' <"$work/linux.html") <(tr '\r' '\n' <"$work/windows.html") >&2 || true
fi
grep -q "Page written: " "$work/windows.out" || fail "no summary line: $(cat "$work/windows.out")"

# "/" separates names on Windows too: the same folder written with it gives
# the same page.
(cd "$work" && wine "$windows_exe" "${common[@]}" -o "Z:$work/slashes.html" "Z:$tree" \
  >/dev/null 2>&1) || fail "sylvadex-cli.exe failed on a path written with /"
cmp -s "$work/linux.html" "$work/slashes.html" ||
  fail "a start folder written with / gives another page: $(grep -o '<H3>[^<]*' "$work/slashes.html" | head -1)"

# file:// addresses: the drive letter kept, forward slashes, percent-encoded.
(cd "$work" && wine "$windows_exe" "${common[@]}" --local \
  -o "$(windows_path "$work/local.html")" "$(windows_path "$tree")" >/dev/null 2>&1) ||
  fail "sylvadex-cli.exe --local failed"
for address in "file:///Z:${tree// /%20}/notes.txt" \
               "file:///Z:${tree}/Nested/Deeper/deep.txt" \
               "file:///Z:${tree}/100%25%20pure%20%231.txt"; do
  address=${address// /%20}
  grep -qF "\"$address\"" "$work/local.html" || fail "no link to $address in the --local page"
done
if grep -q 'file://Z:' "$work/local.html"; then fail "a file address without its third slash"; fi

# FTPS and SFTP: bad usage, status 2, saying what works, and no password
# looked for (no Credential Manager or netrc named).
for host in ftps://example.org sftp://example.org; do
  status=0
  wine "$windows_exe" --no-settings --publish "$host" --user ann -o "$(windows_path "$work/p.html")" \
    "$(windows_path "$tree")" >/dev/null 2>"$work/publish.err" || status=$?
  [[ $status == 2 ]] || fail "--publish $host ended with status $status, not 2"
  grep -q "FTPS and SFTP are not available in the Windows build; use ftp://" "$work/publish.err" ||
    fail "--publish $host refused without saying so: $(cat "$work/publish.err")"
  if grep -qi "password" "$work/publish.err"; then fail "--publish $host looked for a password"; fi
done

if ((failures > 0)); then
  echo "same_page_test: $failures failure(s)" >&2
  exit 1
fi
echo "same_page_test: the Linux and Windows pages are the same"
