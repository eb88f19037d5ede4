#!/usr/bin/env bash
# Installs the build into a temporary prefix with `cmake --install` and runs
# the installed sylvadex-cli on examples/Favorites: the page is written, the
# default background and sound are copied beside it from share/sylvadex/, and the table
# layout finds the thumbnail module where the install put it.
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
