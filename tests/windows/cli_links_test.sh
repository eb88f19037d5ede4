#!/usr/bin/env bash
# cli_links_test.sh WINDOWS_CLI [LINUX_CLI]
#
# sylvadex-cli.exe --check-links under Wine against the test web server
# (run through with_web_server.sh): the summary line, the report beside the
# page, the cache used by a second run, --fail-on-dead's status, and, when
# the Linux sylvadex-cli is given and built, the same report from it for the
# same tree and server.
set -euo pipefail
windows_cli=$1
linux_cli=${2:-}
read -r http _ _ control <<<"$SYLVADEX_TEST_WEB_SERVER"

work=$(mktemp -d "${TMPDIR:-/tmp}/sylvadex-cli-links.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

shortcut() {
  mkdir -p "$(dirname "$work/Fav/$1")"
  printf '[InternetShortcut]\r\nURL=%s\r\n' "$2" >"$work/Fav/$1"
}
shortcut Alpha.url "http://127.0.0.2:$http/ok"
shortcut Beta.url "http://127.0.0.2:$http/gone"
printf 'not a shortcut' >"$work/Fav/notes.txt"
shortcut Sub/Gamma.url "http://127.0.0.3:$http/moved"
shortcut Sub/Delta.url "ftp://127.0.0.3:$http/file"
shortcut Sub/Epsilon.url "http://127.0.0.4:$http/forbidden"
shortcut Sub/Zeta.url "http://127.0.0.4:$http/too-many-once"

server() { curl -s --noproxy '*' "http://127.0.0.1:$control/$1"; }
requests() { server log | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["requests"]))'; }

windows_path() { echo "Z:${1//\//\\}"; }
mkdir -p "$work/windows" "$work/linux" "$work/cache"
# The link cache goes where LOCALAPPDATA says, in the test's own folder.
export LOCALAPPDATA
LOCALAPPDATA=$(windows_path "$work/cache")
run_windows() {
  wine "$windows_cli" --no-settings -o "$(windows_path "$work/windows/index.html")" "$@" \
    "$(windows_path "$work/Fav")" >"$work/out" 2>"$work/err"
}

expected_report="path,address,status,code,final address
Alpha.url,http://127.0.0.2:$http/ok,ok,200,
Beta.url,http://127.0.0.2:$http/gone,dead,410,
Sub/Delta.url,ftp://127.0.0.3:$http/file,not checked,,
Sub/Epsilon.url,http://127.0.0.4:$http/forbidden,unverified,403,
Sub/Gamma.url,http://127.0.0.3:$http/moved,moved,200,http://127.0.0.3:$http/ok
Sub/Zeta.url,http://127.0.0.4:$http/too-many-once,ok,200,"
summary="5 links: 2 ok, 1 moved, 1 dead, 1 unverified"

server reset >/dev/null
status=0
run_windows --check-links || status=$?
[[ $status == 0 ]] || fail "the first run ended with status $status: $(cat "$work/err")"
grep -qF "$summary" "$work/err" || fail "the first run's summary: $(cat "$work/err")"
report=$(tr -d '\r' <"$work/windows/index-links.csv")
[[ "$report" == "$expected_report" ]] ||
  fail "the report is not as expected:"$'\n'"$report"$'\n'"--- expected:"$'\n'"$expected_report"
[[ "$(requests)" -gt 0 ]] || fail "the first run asked the server nothing"

# The second run takes every result from the cache: the server is not asked.
server reset >/dev/null
status=0
run_windows --check-links --fail-on-dead || status=$?
[[ $status == 4 ]] || fail "--fail-on-dead with a dead link ended with status $status"
grep -qF "$summary" "$work/err" || fail "the second run's summary: $(cat "$work/err")"
[[ "$(requests)" == 0 ]] || fail "the second run asked the server: $(server log)"
[[ "$(tr -d '\r' <"$work/windows/index-links.csv")" == "$expected_report" ]] ||
  fail "the second run's report differs from the first's"

if [[ -n "$linux_cli" && -x "$linux_cli" ]]; then
  server reset >/dev/null
  status=0
  HOME=$work/linux XDG_CACHE_HOME=$work/linux/cache "$linux_cli" --no-settings \
    -o "$work/linux/index.html" --check-links "$work/Fav" >/dev/null 2>"$work/err" || status=$?
  [[ $status == 0 ]] || fail "the Linux run ended with status $status: $(cat "$work/err")"
  cmp "$work/linux/index-links.csv" "$work/windows/index-links.csv" ||
    fail "the Linux and Windows reports differ:"$'\n'"$(diff "$work/linux/index-links.csv" \
      "$work/windows/index-links.csv" | cat -A)"
else
  echo "cli_links_test.sh: no Linux sylvadex-cli given or built; the reports were not compared"
fi

if ((failures)); then
  exit 1
fi
echo "cli_links_test.sh: passed"
