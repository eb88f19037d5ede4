#!/usr/bin/env bash
# sylvadex.exe run unattended, as the Task Scheduler runs it: with the
# password kept in the Credential Manager by sylvadex-cli.exe
# --store-password, "-AUTOGO -AUTOPUT -AUTOEXIT" builds the page of the
# saved fields, publishes it to the FTP test server that ftp_publish_test.sh
# started (SYLVADEX_FTP_PORT, SYLVADEX_FTP_ROOT) and ends by itself with
# status 0; for a user with no password kept it ends with status 1, having
# asked no one. Windows need a display: the runs are on a virtual one, in a
# Wine prefix made for them and removed after.
#
# Usage: window_autoput_test.sh SYLVADEX_EXE SYLVADEX_CLI_EXE
set -uo pipefail
window_exe=$(realpath "$1")
cli_exe=$(realpath "$2")
port=${SYLVADEX_FTP_PORT:?}
root=${SYLVADEX_FTP_ROOT:?}

failures=0
fail() { echo "window_autoput_test: $*" >&2; failures=$((failures + 1)); }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A program folder as the zip unpacks it, with its settings and a tree.
prog=$work/prog
mkdir -p "$prog/Favorites"
cp "$window_exe" "$cli_exe" "$(dirname "$window_exe")/aged-paper.jpg" \
  "$(dirname "$window_exe")/Cursum3.mid" "$prog/"
printf 'one\n' >"$prog/Favorites/a.txt"
printf 's3cret pass\n' >"$work/password.txt"
settings() {  # user name
  printf '%s\r\n' "InputPath = $(windows_path "$prog/Favorites")" \
    "OutputFile = $(windows_path "$prog/Favorites/index.html")" "Title = Put unattended" \
    "Exclude = " "BackgroundPic = aged-paper.jpg" "BackgroundSound = Cursum3.mid" \
    "BrowserPath = " >"$prog/SYLDEX.DAT"
  printf '%s\r\n' "Tables = 0" "Paginate = 0" "AsOf = 0" "Local = 0" "CheckLinks = 0" \
    "PicturesPerPage = 10" "ThumbnailSize = 240" "Host = ftp://127.0.0.1:$port" "User = $1" \
    "RemotePath = site" "RemoteName = index.html" >"$prog/SYLDEX.OPT"
}

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
  wine "$1" --publish "ftp://127.0.0.1:$2" --user ann --store-password --password-file "$3" ||
    { echo "window_autoput_test: the password was not kept" >&2; exit 1; }
  exit 0
' keep "$prog/sylvadex-cli.exe" "$port" "$(windows_path "$work/password.txt")" >"$work/keep.log" 2>&1 ||
  fail "sylvadex-cli.exe --store-password failed: $(cat "$work/keep.log")"

run_window() {  # the exit status in $status
  status=0
  xvfb-run -a -s "-screen 0 1024x768x24" timeout 120 wine "$prog/sylvadex.exe" \
    -AUTOGO -AUTOPUT -AUTOEXIT >"$work/window.log" 2>&1 || status=$?
}

settings ann
run_window
[[ $status == 0 ]] || fail "-AUTOGO -AUTOPUT -AUTOEXIT ended with status $status: $(cat "$work/window.log")"
for file in index.html a.txt aged-paper.jpg; do
  cmp -s "$prog/Favorites/$file" "$root/site/$file" || fail "$file did not arrive as it is"
done
grep -q "Put unattended" "$root/site/index.html" 2>/dev/null || fail "the page sent is not the one built"

# No password kept for bob: status 1, no box waiting (timeout's 124 would say so).
rm -rf "${root:?}/site/"*
settings bob
run_window
[[ $status == 1 ]] || fail "with no password kept the run ended with status $status, not 1"
grep -qi "password" "$work/window.log" || fail "no word of the missing password: $(cat "$work/window.log")"
[[ ! -e "$root/site/index.html" ]] || fail "a page was sent without a password"

if ((failures > 0)); then
  echo "window_autoput_test: $failures failure(s)" >&2
  exit 1
fi
echo "window_autoput_test: sylvadex.exe -AUTOGO -AUTOPUT -AUTOEXIT published with the kept password, and refused without one"
