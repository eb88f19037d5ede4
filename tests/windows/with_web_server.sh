#!/usr/bin/env bash
# with_web_server.sh HOSTS COMMAND [ARGUMENT...]
#
# Runs COMMAND with tests/links/web_server.py serving on 127.0.0.1 ..
# 127.0.0.HOSTS (HTTP and HTTPS with its throwaway test CA), started here on
# the host's side: a Windows test program under Wine reaches it on loopback
# but does not start it. The ports go to the command in
# SYLVADEX_TEST_WEB_SERVER ("HTTP HTTPS WRONG_NAME CONTROL") and its test
# CA's file in SYLVADEX_TEST_WEB_CA (as Wine names it, on drive Z:); the
# server is stopped when the command ends, and the command's status is this
# script's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
hosts=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/sylvadex-web.XXXXXX")
python3 "$here/../links/web_server.py" --hosts "$hosts" --tls-dir "$work/tls" >"$work/ports" \
  2>"$work/server.log" &
server=$!
stop() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT

# Making the certificates takes a moment before the line of ports comes.
for _ in $(seq 300); do
  [[ -s "$work/ports" ]] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
read -r http https wrong_name control <"$work/ports" ||
  { echo "with_web_server.sh: web_server.py gave no ports" >&2; cat "$work/server.log" >&2; exit 1; }
export SYLVADEX_TEST_WEB_SERVER="$http $https $wrong_name $control"
ca_file=$(cd "$work/tls" && pwd)/ca.pem
export SYLVADEX_TEST_WEB_CA="Z:${ca_file//\//\\}"
"$@"
