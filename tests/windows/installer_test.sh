#!/usr/bin/env bash
# The Windows installer under Wine: installs the .msi quietly, checks the
# files in Program Files\Sylvadex (the same as the zip's), the Start-menu
# shortcut and the entry in the list of installed programs; runs the
# installed sylvadex-cli.exe, which must read its settings from
# %APPDATA%\Sylvadex and write nothing beside itself; removes the install
# and checks that nothing is left. Then installs it again, installs a newer
# version made from the same packaging/windows/sylvadex.wxs over it, which
# must replace it, and removes that.
#
# Usage: installer_test.sh MSI ZIP   (wine, wixl and msiinfo on PATH;
# WINEPREFIX as the caller set it, with a Wine server of it running)
set -euo pipefail
msi=$(realpath "$1")
zip_file=$(realpath "$2")
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export LANG=C.UTF-8 WINEDEBUG=-all
# No menu entries on the Linux desktop for the shortcuts the install makes.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
: "${WINEPREFIX:?installer_test.sh: set WINEPREFIX to the Wine prefix to install into}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "installer_test: $*" >&2
  failures=$((failures + 1))
}

# The Windows name of a Linux path, as Wine shows it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# A property of an .msi's Property table.
msi_property() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }

# msiexec with the .msi, quietly; fails the test unless it succeeds.
msiexec_quietly() {
  local action=$1 package=$2 status=0
  wine msiexec "$action" "$(windows_path "$package")" /qn >"$work/msiexec.log" 2>&1 || status=$?
  if ((status != 0)); then
    fail "msiexec $action $(basename "$package") ended with status $status: $(cat "$work/msiexec.log")"
    return 1
  fi
}

version=$(msi_property "$msi" ProductVersion)
product_code=$(msi_property "$msi" ProductCode)
[[ -n "$version" && -n "$product_code" ]] || { echo "installer_test: $msi has no version or product code" >&2; exit 1; }

installed="$WINEPREFIX/drive_c/Program Files/Sylvadex"
installed_windows='C:\Program Files\Sylvadex'
# A per-machine install puts the shortcut in the Start menu of all users on
# Windows; Wine puts it in the Start menu of the user who installs.
# Sets `shortcuts` to the shortcuts Sylvadex.lnk there are in either.
find_shortcuts() {
  local path
  shortcuts=()
  local start_menu='Microsoft/Windows/Start Menu/Programs/Sylvadex.lnk'
  for path in "$WINEPREFIX/drive_c/ProgramData/$start_menu" \
    "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/"$start_menu"; do
    [[ -e "$path" ]] && shortcuts+=("$path")
  done
  return 0
}
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
shipped=(sylvadex.exe sylvadex-cli.exe aged-paper.jpg Cursum3.mid README.md LICENSE.txt)

unzip -q "$zip_file" -d "$work/zip"
zipped=$(echo "$work"/zip/sylvadex-*)

# A value of the installed program's uninstall entry; empty when it has none.
entry_value() {
  wine reg query "$uninstall_key\\$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

# Fails the test unless the install holds the zip's files, the shortcut and
# the uninstall entry of `code` with `expected_version`.
check_installed() {
  local code=$1 expected_version=$2 name
  for name in "${shipped[@]}"; do
    if [[ ! -f "$installed/$name" ]]; then
      fail "the install has no $name"
    elif ! cmp -s "$installed/$name" "$zipped/$name"; then
      fail "the installed $name is not the zip's"
    fi
  done
  local shortcut shortcuts
  find_shortcuts
  ((${#shortcuts[@]} > 0)) || fail "no Start-menu shortcut Sylvadex.lnk in the Start menu of all users or of the user"
  for shortcut in "${shortcuts[@]}"; do
    # The shortcut leads to the window program; a Unicode shortcut keeps
    # the path as UTF-16.
    iconv -f UTF-16LE -t UTF-8 "$shortcut" 2>/dev/null | grep -qaF 'Sylvadex\sylvadex.exe' ||
      grep -qaF 'Sylvadex\sylvadex.exe' "$shortcut" ||
      fail "the Start-menu shortcut $shortcut does not lead to sylvadex.exe"
  done
  [[ "$(entry_value "$code" DisplayName)" == Sylvadex ]] ||
    fail "the uninstall entry $code has no name Sylvadex"
  [[ "$(entry_value "$code" DisplayVersion)" == "$expected_version" ]] ||
    fail "the uninstall entry gives the version '$(entry_value "$code" DisplayVersion)', not $expected_version"
  [[ "$(entry_value "$code" Publisher)" == "The Sylvadex developers" ]] ||
    fail "the uninstall entry gives the publisher '$(entry_value "$code" Publisher)'"
  # The entry's icon (ARPPRODUCTICON), kept where the Windows Installer
  # keeps the product's icons.
  cmp -s "$WINEPREFIX/drive_c/windows/Installer/$code/sylvadex.ico" \
    "$repo_root/packaging/windows/sylvadex.ico" || fail "the uninstall entry has no icon"
}

# Fails the test unless the install, its shortcut and the entry of `code` are gone.
check_removed() {
  local code=$1
  [[ ! -e "$installed" ]] || fail "the removal left $(ls -A "$installed" | tr '\n' ' ')in $installed"
  local shortcuts
  find_shortcuts
  ((${#shortcuts[@]} == 0)) || fail "the removal left the Start-menu shortcut ${shortcuts[*]}"
  [[ -z "$(entry_value "$code" DisplayName)" ]] || fail "the removal left the uninstall entry $code"
}

# --- Install, use, remove.
if msiexec_quietly /i "$msi"; then
  check_installed "$product_code" "$version"

  cli="$installed_windows\\sylvadex-cli.exe"
  wine "$cli" --version >"$work/version.txt" 2>&1 || fail "the installed sylvadex-cli.exe --version failed: $(cat "$work/version.txt")"
  grep -qF "$version" "$work/version.txt" || fail "the installed sylvadex-cli.exe gives no version $version: $(cat "$work/version.txt")"

  # The installed copy reads the settings from %APPDATA%\Sylvadex, and a
  # build writes nothing into Program Files even where it could (Wine lets
  # it).
  appdata=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
  roaming=$(winepath -u "$appdata" 2>/dev/null)
  [[ -d "$roaming" ]] || fail "no %APPDATA% folder ($appdata)"
  mkdir -p "$roaming/Sylvadex"
  printf 'Title = Settings of the installed copy\r\n' >"$roaming/Sylvadex/SYLDEX.DAT"
  mkdir -p "$work/tree/Folder"
  printf 'text' >"$work/tree/Folder/notes.txt"
  before=$(ls -A "$installed")
  if (cd "$work" && wine "$cli" --no-as-of -o "$(windows_path "$work/page.html")" \
    "$(windows_path "$work/tree")" >"$work/build.out" 2>&1); then
    grep -q 'notes.txt' "$work/page.html" || fail "the installed program's page lists no notes.txt"
    grep -q 'Settings of the installed copy' "$work/page.html" ||
      fail "the installed program did not take the title of %APPDATA%\\Sylvadex\\SYLDEX.DAT: $(grep -o '<TITLE>[^<]*' "$work/page.html")"
  else
    fail "the installed sylvadex-cli.exe could not build a page: $(cat "$work/build.out")"
  fi
  [[ "$(ls -A "$installed")" == "$before" ]] ||
    fail "the build wrote into the install folder: $(ls -A "$installed" | tr '\n' ' ')"
  rm -rf "$roaming/Sylvadex"

  if msiexec_quietly /x "$msi"; then
    check_removed "$product_code"
  fi
fi

# --- A newer version replaces the installed one: one entry, and removing
# the newer leaves nothing of either.
IFS=. read -r major minor build <<<"$version"
newer_version=$major.$minor.$((build + 1))
newer_msi=$work/sylvadex-$newer_version.msi
# wixl finds the files by paths relative to the folder it runs in.
cp "$repo_root/packaging/windows/sylvadex.ico" "$work/zip/"
(
  cd "$work/zip"
  wixl -a x64 -D Version="$newer_version" -D Stage="$(basename "$zipped")" -D Icon=sylvadex.ico \
    -o "$newer_msi" "$repo_root/packaging/windows/sylvadex.wxs"
)
newer_code=$(msi_property "$newer_msi" ProductCode)
[[ "$newer_code" != "$product_code" ]] || fail "the newer .msi has the same product code"
[[ "$(msi_property "$newer_msi" UpgradeCode)" == "$(msi_property "$msi" UpgradeCode)" ]] ||
  fail "the newer .msi has another upgrade code"
if msiexec_quietly /i "$msi" && msiexec_quietly /i "$newer_msi"; then
  check_installed "$newer_code" "$newer_version"
  [[ -z "$(entry_value "$product_code" DisplayName)" ]] ||
    fail "the newer version left the uninstall entry of $version"
  if msiexec_quietly /x "$newer_msi"; then
    check_removed "$newer_code"
    check_removed "$product_code"
  fi
fi

if ((failures > 0)); then
  echo "installer_test: $failures failure(s)" >&2
  exit 1
fi
echo "installer_test: the .msi installs, runs, upgrades and removes cleanly"
