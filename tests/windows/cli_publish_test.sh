#!/usr/bin/env bash
# sylvadex-cli.exe --publish under Wine against the FTP test server that
# ftp_publish_test.sh started (SYLVADEX_FTP_PORT, SYLVADEX_FTP_ROOT; user
# "ann" with the password "s3cret pass"): a refused login ends with status 1
# naming the host and the reason and sends nothing; the right password sends
# the page and the files it links, byte for byte; publishing again with
# nothing changed sends nothing.
#
# Usage: cli_publish_test.sh WINDOWS_CLI_EXE   (wine on PATH)
set -uo pipefail
cli=$1
port=${SYLVADEX_FTP_PORT:?}
root=${SYLVADEX_FTP_ROOT:?}

failures=0
fail() { echo "cli_publish_test: $*" >&2; failures=$((failures + 1)); }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
printf 'one\n' >"$work/tree/a.txt"
printf 'wrong\n' >"$work/wrong.txt"
printf 's3cret pass\n' >"$work/right.txt"

publish() {  # password file, then the run's status in $status
  status=0
  wine "$cli" --no-settings --no-as-of -t Published -o "$(windows_path "$work/tree/index.html")" \
    --publish "ftp://127.0.0.1:$port" --user ann --remote-path site \
    --password-file "$(windows_path "$1")" "$(windows_path "$work/tree")" \
    >"$work/out.txt" 2>"$work/err.txt" || status=$?
}

publish "$work/wrong.txt"
[[ $status == 1 ]] || fail "a refused login ended with status $status, not 1"
grep -q "127.0.0.1" "$work/err.txt" || fail "the refusal does not name the host: $(cat "$work/err.txt")"
grep -qi "login was refused" "$work/err.txt" || fail "the refusal gives no reason: $(cat "$work/err.txt")"
[[ -z "$(find "$root/site" -type f)" ]] || fail "a refused login left files on the server"

publish "$work/right.txt"
[[ $status == 0 ]] || fail "the publish ended with status $status: $(cat "$work/err.txt")"
grep -q "published" "$work/out.txt" || fail "no published message: $(cat "$work/out.txt")"
for file in index.html a.txt aged-paper.jpg; do
  cmp -s "$work/tree/$file" "$root/site/$file" || fail "$file did not arrive as it is"
done

# Nothing changed: nothing is sent again, so the server's copies keep their times.
touch -d '2001-01-01' "$root/site/index.html" "$root/site/a.txt"
sleep 1
publish "$work/right.txt"
[[ $status == 0 ]] || fail "the republish ended with status $status: $(cat "$work/err.txt")"
for file in index.html a.txt; do
  [[ $(stat -c %Y "$root/site/$file") == $(date -d 2001-01-01 +%s) ]] ||
    fail "$file was sent again although nothing changed"
done

if ((failures > 0)); then
  echo "cli_publish_test: $failures failure(s)" >&2
  exit 1
fi
echo "cli_publish_test: a refused login, a publish and an unchanged republish from sylvadex-cli.exe"
