#!/usr/bin/env bash
# Configures the source tree in temporary build folders (the libraries and
# the programs' optional parts left out, so it takes seconds) and checks the
# build type each one gets: none given is RelWithDebInfo, compiled at -O2
# with symbols; a type given, even an empty one, is kept as given.
# Usage: build_type_test.sh SOURCE_DIR GENERATOR
set -euo pipefail
source_dir=$1
generator=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "build_type_test: $*" >&2
  exit 1
}

# configure NAME [CMAKE_ARGS...]: configures $tmp/NAME, with no
# CMAKE_BUILD_TYPE from the environment.
configure() {
  local name=$1
  shift
  env -u CMAKE_BUILD_TYPE cmake -S "$source_dir" -B "$tmp/$name" -G "$generator" \
    -DSYLVADEX_BUILD_TESTS=OFF -DSYLVADEX_BUILD_UI=OFF -DSYLVADEX_WITH_CURL=OFF \
    -DSYLVADEX_WITH_BOOKMARK_INPUT=OFF \
    -DSYLVADEX_WITH_PLIST=OFF "$@" >"$tmp/$name.log" 2>&1 ||
    { cat "$tmp/$name.log" >&2; fail "configuring $tmp/$name failed"; }
}

# cached_type NAME: the build type in the cache of $tmp/NAME.
cached_type() {
  sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$tmp/$1/CMakeCache.txt"
}

# walker_command NAME: the compile command of walk/walker.cc in $tmp/NAME.
walker_command() {
  grep -m1 -- '-o walk/.*walker\.cc\.o\|"command".*walk/walker\.cc' \
    "$tmp/$1/compile_commands.json" || fail "no compile command for walk/walker.cc in $tmp/$1"
}

configure none
[[ $(cached_type none) == RelWithDebInfo ]] ||
  fail "no build type given: the cache holds '$(cached_type none)', not RelWithDebInfo"
command=$(walker_command none)
[[ $command == *" -O2 "* && $command == *" -g "* ]] ||
  fail "no build type given: walker.cc is not compiled with -O2 -g: $command"

configure debug -DCMAKE_BUILD_TYPE=Debug
[[ $(cached_type debug) == Debug ]] || fail "Debug asked for, '$(cached_type debug)' given"
command=$(walker_command debug)
[[ $command != *" -O2 "* ]] || fail "Debug asked for, walker.cc is compiled with -O2: $command"

# An empty type on the command line means "my own flags alone" (scripts/fuzz).
configure empty -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-O1
[[ -z $(cached_type empty) ]] || fail "an empty type asked for, '$(cached_type empty)' given"
command=$(walker_command empty)
[[ $command == *" -O1 "* && $command != *" -O2 "* ]] ||
  fail "an empty type asked for, walker.cc is not compiled at -O1 alone: $command"

echo "build_type_test: no type is RelWithDebInfo at -O2 -g; Debug and an empty type are kept"
