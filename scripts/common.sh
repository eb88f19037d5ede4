# Shared by the scripts in this folder; sourced, not run.
# shellcheck shell=bash
# Sets repo_root and jobs, and defines configure_and_build, build_quietly,
# build_preset and build_preset_quietly.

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
