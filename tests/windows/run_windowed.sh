#!/usr/bin/env bash
# Runs a Windows test program that opens windows: under Wine, on a virtual
# X display of its own (xvfb-run), in a Wine prefix made for the run and
# removed after it, so that its windows never meet a Wine server started
# without a display (as the other Windows tests' is). The environment is
# passed on (SYLVADEX_WINDOW_TEST_KEEP among it); the exit status is the
# program's.
#
# Usage: run_windowed.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
program=$(realpath "$1")
shift
if [[ -z "${HOME:-}" ]]; then
  HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
  export HOME
fi
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/sylvadex-window-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# The display, the prefix and the program together: the Wine server and its
# desktop start with the display set.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wineboot -i >/dev/null 2>&1 || { echo "run_windowed.sh: wineboot failed" >&2; exit 1; }
  wine "$@"
  status=$?
  wineserver -k 2>/dev/null || true
  exit $status
' run_windowed "$program" "$@"
