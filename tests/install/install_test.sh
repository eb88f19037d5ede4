#!/usr/bin/env bash
# Installs the build into a temporary prefix with `cmake --install` and runs
# the installed sylvadex-cli on examples/Favorites: the page is written, the
# default background and sound are copied beside it from share/sylvadex/, and the table
# layout finds the thumbnail module where the install put it. The installed
# sylvadex-cli and window keep the user's settings and pages in the user's
# folders and write nothing into bin/.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir=$1
source_dir=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}

cmake --install "$build_dir" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }

cli=$tmp/prefix/bin/sylvadex-cli
[[ -x "$cli" ]] || fail "no bin/sylvadex-cli in the install"
[[ -f "$tmp/prefix/share/sylvadex/aged-paper.jpg" ]] || fail "no share/sylvadex/aged-paper.jpg"
[[ ! -e "$tmp/prefix/bin/aged-paper.jpg" ]] || fail "the background belongs in share/, not bin/"
"$cli" --version | grep -qx "sylvadex-cli [0-9.]*" || fail "--version"

mkdir -p "$tmp/home" "$tmp/site" "$tmp/tables"
export HOME=$tmp/home
(cd "$tmp" && "$cli" --no-settings -q --local -o site/favorites.html "$source_dir/examples/Favorites") ||
  fail "the installed sylvadex-cli could not build the page"
page=$tmp/site/favorites.html
[[ -s "$page" ]] || fail "no page written"
grep -q 'BACKGROUND="aged-paper.jpg"' "$page" || fail "the page does not name aged-paper.jpg"
cmp -s "$tmp/site/aged-paper.jpg" "$source_dir/examples/aged-paper.jpg" ||
  fail "the background was not copied beside the page"
cmp -s "$tmp/site/Cursum3.mid" "$source_dir/examples/Cursum3.mid" ||
  fail "the default sound was not copied beside the page"

# The table layout loads the thumbnail module from the installed lib folder.
# In the sanitizer build, LeakSanitizer's exit-time scan of libvips's worker
# threads now and then dies itself ("Tracer caught signal 11"), whichever
# folder the module is loaded from; leaks are not what this test is about.
(cd "$tmp" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$cli" --no-settings -q --tables -o tables/favorites.html \
  "$source_dir/examples/Favorites") 2>"$tmp/tables.err" ||
  { cat "$tmp/tables.err" >&2; fail "the installed sylvadex-cli could not make thumbnails"; }
[[ -s "$tmp/tables/favorites.html" ]] || fail "no table-layout page written"
[[ -f "$tmp/tables/aged-paper.jpg" ]] || fail "no background beside the table-layout page"
grep -q '<audio controls src="Cursum3.mid">' "$tmp/tables/favorites.html" ||
  fail "the table-layout page has no player for the default sound"
# An installed copy keeps the user's files in the user's own folders, even
# when its bin folder can be written (as this prefix can, and /usr/bin can by
# root), and writes nothing beside itself. The settings are read from
# $XDG_CONFIG_HOME/sylvadex; the window saves them there and writes a page
# given by a bare name into the documents folder.
bin_before=$(ls -A "$tmp/prefix/bin")
window=$tmp/prefix/bin/sylvadex
run_as() { # run_as HOME XDG_CONFIG_HOME COMMAND...
  local home=$1 config=$2
  shift 2
  (cd "$tmp/elsewhere" && env HOME="$home" XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@")
}
ann=$tmp/ann
mkdir -p "$tmp/elsewhere" "$ann/config/sylvadex"
cp -r "$source_dir/examples/Favorites" "$ann/Favorites"
printf 'Title = Read from the config folder\r\n' >"$ann/config/sylvadex/SYLDEX.DAT"
run_as "$ann" "$ann/config" "$cli" -q --local -o "$tmp/elsewhere/ann.html" "$ann/Favorites" ||
  fail "the installed sylvadex-cli could not build with the user's settings"
grep -q "Read from the config folder" "$tmp/elsewhere/ann.html" ||
  fail "the installed sylvadex-cli did not read \$XDG_CONFIG_HOME/sylvadex/SYLDEX.DAT"
if [[ -x "$window" ]]; then
  # First run of the window: the defaults, the page in ~/Documents/Sylvadex.
  rm "$ann/config/sylvadex/SYLDEX.DAT"
  run_as "$ann" "$ann/config" "$window" -AUTOGO -AUTOEXIT 2>"$tmp/window.err" ||
    { cat "$tmp/window.err" >&2; fail "the installed window could not build and exit"; }
  for file in SYLDEX.DAT SYLDEX.OPT; do
    [[ -f "$ann/config/sylvadex/$file" ]] || fail "the window did not save $file in the config folder"
  done
  for file in favorites.html aged-paper.jpg Cursum3.mid; do
    [[ -f "$ann/Documents/Sylvadex/$file" ]] || fail "no $file in ~/Documents/Sylvadex"
  done

  # Settings an earlier version kept in ~/.local/share/Sylvadex are read
  # while the config folder has none, and left as they were; the documents
  # folder named in user-dirs.dirs is the one used.
  bob=$tmp/bob
  mkdir -p "$bob/.local/share/Sylvadex" "$bob/.config"
  cp -r "$source_dir/examples/Favorites" "$bob/Links"
  printf 'InputPath = %s\r\nOutputFile = bob.html\r\nTitle = Kept from before\r\n' "$bob/Links" \
    >"$bob/.local/share/Sylvadex/SYLDEX.DAT"
  cp "$bob/.local/share/Sylvadex/SYLDEX.DAT" "$tmp/bob-earlier.dat"
  printf '# user dirs\nXDG_DOCUMENTS_DIR="$HOME/Papiers"\n' >"$bob/.config/user-dirs.dirs"
  run_as "$bob" "" "$cli" -q --local -o "$tmp/elsewhere/bob-cli.html" ||
    fail "the installed sylvadex-cli could not build with the earlier settings"
  grep -q "Kept from before" "$tmp/elsewhere/bob-cli.html" ||
    fail "sylvadex-cli did not read the settings in ~/.local/share/Sylvadex"
  run_as "$bob" "" "$window" -AUTOGO -AUTOEXIT 2>"$tmp/window.err" ||
    { cat "$tmp/window.err" >&2; fail "the installed window could not build with the earlier settings"; }
  grep -q "Kept from before" "$bob/Papiers/Sylvadex/bob.html" ||
    fail "the window did not build into the documents folder of user-dirs.dirs"
  grep -q "Title = Kept from before" "$bob/.config/sylvadex/SYLDEX.DAT" ||
    fail "the window did not save the earlier settings in ~/.config/sylvadex"
  cmp -s "$bob/.local/share/Sylvadex/SYLDEX.DAT" "$tmp/bob-earlier.dat" ||
    fail "the earlier settings file was changed"
  [[ "$(stat -c %a "$bob/.config/sylvadex")" == 700 ]] || fail "the settings folder is not private"
fi
[[ "$(ls -A "$tmp/prefix/bin")" == "$bin_before" ]] ||
  fail "the installed programs wrote into bin/: $(ls -A "$tmp/prefix/bin" | tr '\n' ' ')"

# The installed manual page describes every option the installed program
# offers, and shows an example of each main use.
man_page=$tmp/prefix/share/man/man1/sylvadex-cli.1.gz
[[ -f "$man_page" ]] || fail "no share/man/man1/sylvadex-cli.1.gz"
man_text=$(gzip -dc "$man_page" | sed 's/\\-/-/g')
while read -r option; do
  grep -qF -- "$option" <<<"$man_text" || fail "the manual page does not describe $option"
done < <("$cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
examples=$(sed -n '/^\.SH EXAMPLES/,/^\.SH /p' <<<"$man_text")
for use in "--tables" "--pages-of" "--bookmarks" "--format bookmarks" "--check-links" \
  "--publish" "--no-build" "--store-password"; do
  grep -qF -- "$use" <<<"$examples" || fail "the manual page has no example with $use"
done

# The desktop entry is found by what people look for.
desktop=$tmp/prefix/share/applications/sylvadex.desktop
if [[ -f "$desktop" ]]; then
  for word in photos gallery; do
    grep -i '^Keywords=' "$desktop" | grep -qiw "$word" ||
      fail "the desktop entry's keywords do not name $word"
  done
fi
echo "install_test: passed"
