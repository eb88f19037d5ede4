#!/usr/bin/env bash
# Runs the Windows FTP publishing test (a Windows program, under Wine)
# against the FTP test server, started here on the Linux side: Wine does not
# start native programs for it. The server's port and folder reach the test
# in SYLVADEX_FTP_PORT and SYLVADEX_FTP_ROOT.
#
# Usage: ftp_publish_test.sh WINE TEST_EXE FTP_SERVER_PY [gtest arguments...]
set -euo pipefail
wine=$1
test_exe=$2
server_py=$3
shift 3

work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root/site"
mkfifo "$work/port"
# SYLVADEX_FTP_LOG, when set, names a file for the commands the server gets.
log=()
[[ -n "${SYLVADEX_FTP_LOG:-}" ]] && log=(--log "$SYLVADEX_FTP_LOG")
# "bob" (same password) may only read.
/usr/bin/python3 "$server_py" "${log[@]}" --root "$work/root" --user ann --reader bob \
  --password "s3cret pass" >"$work/port" 2>"$work/server.log" &
server_pid=$!
# The server prints its port on its first line once it accepts connections.
if ! read -r -t 20 port <"$work/port"; then
  echo "ftp_publish_test: the FTP server did not start" >&2
  cat "$work/server.log" >&2
  exit 1
fi

SYLVADEX_FTP_PORT=$port SYLVADEX_FTP_ROOT=$work/root "$wine" "$test_exe" "$@"
