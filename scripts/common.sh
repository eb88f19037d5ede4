# Shared by the scripts in this folder; sourced, not run.
# shellcheck shell=bash
# Sets repo_root and jobs, and defines configure_and_build.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# New build folders use Ninja; a folder configured earlier keeps its generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

# configure_and_build DIR [CMAKE_ARGS...]: configures DIR (relative to the repo
# root) from the repo's sources with the given cache settings, then builds it.
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$repo_root" -B "$repo_root/$dir" "$@"
  cmake --build "$repo_root/$dir" -j "$jobs"
}

# build_quietly DIR [CMAKE_ARGS...]: configure_and_build with its output kept
# in a log that is shown only when the build fails.
build_quietly() {
  local log
  log=$(mktemp)
  if ! configure_and_build "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "the build in $1 failed" >&2
    return 1
  fi
  rm -f "$log"
}
