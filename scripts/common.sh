# Shared by the scripts in this folder and in bench/; sourced, not run.
# shellcheck shell=bash
# Sets repo_root and jobs, and defines configure_and_build, build_quietly,
# build_preset, build_preset_quietly, start_test_ftp_server and
# stop_test_ftp_server.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# New build folders use Ninja; a folder configured earlier keeps its generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

# configure_and_build DIR [CMAKE_ARGS...]: configures DIR (relative to the repo
# root) from the repo's sources with the given cache settings, then builds it.
configure_and_build() {
  local dir=$1
  shift
  # Joined by &&: under `if` (build_quietly) set -e does not stop a failed
  # configure, and the build would go on with the old settings.
  cmake -S "$repo_root" -B "$repo_root/$dir" "$@" &&
    cmake --build "$repo_root/$dir" -j "$jobs"
}

# build_preset PRESET [CMAKE_ARGS...]: configures the build folder of a
# configure preset of CMakePresets.json (build, build-sanitize,
# build-windows), with the given cache settings on top of the preset's, then
# builds it with the build preset of the same name. The scripts' builds are
# written once, there.
build_preset() {
  local preset=$1
  shift
  # Presets are read from the current folder. Joined by && as above.
  (
    cd "$repo_root" &&
      cmake --preset "$preset" "$@" &&
      cmake --build --preset "$preset" -j "$jobs"
  )
}

# quietly WHAT COMMAND [ARGS...]: runs the command with its output kept in a
# log that is shown only when it fails, then says WHAT failed.
quietly() {
  local what=$1 log
  shift
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "$what failed" >&2
    return 1
  fi
  rm -f "$log"
}

# build_quietly DIR [CMAKE_ARGS...]: configure_and_build with its output kept
# in a log that is shown only when the build fails.
build_quietly() {
  quietly "the build in $1" configure_and_build "$@"
}

# build_preset_quietly PRESET [CMAKE_ARGS...]: build_preset, quietly.
build_preset_quietly() {
  quietly "the build of the preset $1" build_preset "$@"
}

# start_test_ftp_server ROOT USER PASSWORD: starts the test FTP server
# (tests/publish/ftp_server.py, pyftpdlib) on loopback, serving ROOT to USER,
# and sets ftp_port and ftp_server_pid once it accepts connections. The
# caller stops it with stop_test_ftp_server (an EXIT trap is the sure place).
start_test_ftp_server() {
  local root=$1 user=$2 password=$3 port_file
  port_file=$(mktemp)
  /usr/bin/python3 "$repo_root/tests/publish/ftp_server.py" --root "$root" --user "$user" \
    --password "$password" >"$port_file" &
  ftp_server_pid=$!
  ftp_port=
  for _ in $(seq 100); do
    [[ -s "$port_file" ]] && break
    sleep 0.1
  done
  ftp_port=$(head -n 1 "$port_file")
  rm -f "$port_file"
  if [[ -z "$ftp_port" ]]; then
    echo "the FTP server did not start" >&2
    return 1
  fi
}

# stop_test_ftp_server: stops the server start_test_ftp_server started, if any.
stop_test_ftp_server() {
  if [[ -n "${ftp_server_pid:-}" ]]; then
    kill "$ftp_server_pid" 2>/dev/null || true
    wait "$ftp_server_pid" 2>/dev/null || true
    ftp_server_pid=
  fi
}
