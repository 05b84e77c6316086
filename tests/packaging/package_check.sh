#!/usr/bin/env bash
# Checks the Debian package CPack built, taken apart in a temporary directory and never installed.
#   package_check.sh CHECK PACKAGE_DIR VERSION APP_ID
#     lintian   Debian's own checks find no error
#     contents  exactly the expected files, each well-formed, versions agreeing with VERSION
#     commands  morvane-analyse tags a small tree and morvane-annuler takes the tag off again
#     window    morvane starts on Qt's offscreen platform
#     folders   morvane is offered for folders, and the file manager still opens them
# The commands and the window run with a home of their own: their journal goes to the home the
# user database gives, so NSS_WRAPPER_LIB (nss_wrapper) is preloaded with a database whose home
# is a temporary directory.
set -euo pipefail

check=$1 package_dir=$2 version=$3 app_id=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

deb=$package_dir/morvane_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no package $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb -x "$deb" "$root"

programs=(morvane morvane-analyse morvane-annuler)
icon_sizes=(16 32 48 64 128 256)

# Every shared library the program needs is found on this system.
check_libraries() {
  local out
  out=$(ldd "$1") || fail "ldd $1: $out"
  if grep -q 'not found' <<<"$out"; then
    fail "$1 misses libraries: $(grep 'not found' <<<"$out")"
  fi
}

# Starts a home of its own under $work and makes the NSS wrapper give it to this user.
private_home() {
  home=$work/home
  mkdir -p "$home"
  printf '%s:x:%d:%d:Morvane test:%s:/bin/sh\n' "$(id -un)" "$(id -u)" "$(id -g)" "$home" \
    >"$work/passwd"
  printf '%s:x:%d:\n' "$(id -gn)" "$(id -g)" >"$work/group"
  nss_env=(LD_PRELOAD="${NSS_WRAPPER_LIB:?}" NSS_WRAPPER_PASSWD="$work/passwd"
           NSS_WRAPPER_GROUP="$work/group")
  real_home=$(getent passwd "$(id -u)" | cut -d: -f6)
  [[ -n $real_home && $real_home != "$home" ]] || fail "no real home to keep apart: '$real_home'"
  real_journal_before=$(journal_state "$real_home/id3journal.txt")
}

# What can be seen of a journal without reading it: enough to tell that it was written.
journal_state() {
  stat -c '%i %s %Y %Z' "$1" 2>/dev/null || echo absent
}

real_journal_untouched() {
  [[ $(journal_state "$real_home/id3journal.txt") == "$real_journal_before" ]] ||
    fail "the real home's journal $real_home/id3journal.txt changed"
}

case $check in
lintian)
  # Errors fail; warnings are printed for the record. The programs are built with Debian's
  # hardening flags, so lintian's hardening tags fail too.
  out=$(lintian --fail-on error --display-info "$deb") || fail "lintian: $out"
  echo "$out"
  if grep -E 'hardening-no-(bindnow|fortify-functions|relro|pie)' <<<"$out"; then
    fail "built without Debian's hardening"
  fi
  ;;

contents)
  expected=(
    usr/share/applications/$app_id.desktop
    usr/share/kio/servicemenus/$app_id.desktop
    usr/share/metainfo/$app_id.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/$app_id.svg
    usr/share/doc/morvane/README.md
    usr/share/doc/morvane/changelog.gz
    usr/share/doc/morvane/copyright
  )
  for p in "${programs[@]}"; do
    expected+=(usr/bin/$p usr/share/man/man1/$p.1.gz usr/share/man/en/man1/$p.1.gz)
  done
  for s in "${icon_sizes[@]}"; do
    expected+=(usr/share/icons/hicolor/${s}x$s/apps/$app_id.png)
  done
  diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) ||
    fail "the package's files differ from the expected list (< expected, > in the package)"

  fields=$(dpkg-deb -f "$deb" Package Version Section Maintainer Depends)
  for f in "Package: morvane" "Version: $version" "Section: sound"; do
    grep -qx "$f" <<<"$fields" || fail "control lacks '$f':"$'\n'"$fields"
  done
  grep -q '^Maintainer: .*<.*@.*>$' <<<"$fields" || fail "no maintainer address:"$'\n'"$fields"
  depends=$(sed -n 's/^Depends: //p' <<<"$fields")
  # dpkg-shlibdeps sees the linked libraries but not Qt's platform plugins, loaded at run time:
  # the package giving the X11 one must be among the dependencies all the same.
  xcb_owner=$(dpkg -S '*/qt6/plugins/platforms/libqxcb.so' | head -n1 | cut -d: -f1)
  for needed in libqt6widgets6 libc6 "$xcb_owner"; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
  done

  # man chooses a page by the reader's locale, which only counts where the system has it: the
  # French and English ones are made here, in the check's own folder (LOCPATH).
  locales=$work/locales
  mkdir "$locales"
  for locale in en_US fr_FR; do
    localedef -i "$locale" -f UTF-8 "$locales/$locale.UTF-8" || fail "localedef $locale failed"
  done
  for p in "${programs[@]}"; do
    [[ -x $root/usr/bin/$p ]] || fail "usr/bin/$p is not executable"
    if file "$root/usr/bin/$p" | grep -q 'not stripped'; then fail "usr/bin/$p is not stripped"; fi
    for page in "$root/usr/share/man/man1/$p.1.gz" "$root/usr/share/man/en/man1/$p.1.gz"; do
      gzip -t "$page" || fail "$page is no gzip file"
      zcat "$page" | grep -q "^\.TH .*\"Morvane $version\"" || fail "$page is not for version $version"
      warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
      [[ -z $warnings ]] || fail "$page has troff warnings: $warnings"
    done
    # man finds the page in the reader's language: French in the C locale and in French,
    # English in English.
    for c in "C.UTF-8 man1" "fr_FR.UTF-8 man1" "en_US.UTF-8 en/man1"; do
      read -r locale section <<<"$c"
      found=$(LOCPATH=$locales env -u LANGUAGE LC_ALL="$locale" MANPATH="$root/usr/share/man" \
        man -w "$p" 2>&1) || fail "man -w $p under $locale: $found"
      [[ $found == "$root/usr/share/man/$section/$p.1.gz" ]] ||
        fail "man under $locale finds $found, not the page in $section"
    done
  done

  # The texts a desktop shows of the package, in English and in French.
  for entry in "applications/$app_id.desktop GenericName" \
               "kio/servicemenus/$app_id.desktop Name"; do
    read -r file key <<<"$entry"
    grep -q "^$key=" "$root/usr/share/$file" || fail "$file has no $key"
    grep -q "^$key\[fr\]=" "$root/usr/share/$file" || fail "$file has no French $key"
  done
  grep -qx 'Name=Tag with Morvane' "$root/usr/share/kio/servicemenus/$app_id.desktop" ||
    fail "KDE's folder action is not in English for a language without its own name"
  for element in summary p; do
    grep -q "<$element xml:lang=\"fr\">" "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
      fail "the metainfo has no French $element"
  done

  for s in "${icon_sizes[@]}"; do
    png=$root/usr/share/icons/hicolor/${s}x$s/apps/$app_id.png
    file "$png" | grep -q "PNG image data, $s x $s," || fail "not a $s x $s PNG: $(file "$png")"
  done

  zcat "$root/usr/share/doc/morvane/changelog.gz" >"$work/changelog"
  latest=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [[ $latest == "$version" ]] || fail "the changelog's latest entry is $latest, not $version"
  metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
  release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
  [[ $release == "$version" ]] || fail "the metainfo's latest release is '$release', not $version"

  desktop=$root/usr/share/applications/$app_id.desktop
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "$out"
  [[ -z $out ]] || fail "desktop-file-validate: $out"
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  [[ -x $root/usr/bin/${exec_line%% *} ]] || fail "Exec=$exec_line is no program of the package"
  grep -qx "Icon=$app_id" "$desktop" || fail "the menu entry's icon is not $app_id"
  # The metainfo together with the menu entry and icons it points to, as they are installed.
  appstreamcli validate-tree --no-net "$root"
  ;;

commands)
  # The window reads --help and --version before it needs a display.
  for p in "${programs[@]}"; do
    check_libraries "$root/usr/bin/$p"
    out=$("$root/usr/bin/$p" --version)
    [[ $out == "$p $version" ]] || fail "$p --version says '$out'"
    # Each option the command's help names is in its manual page too, in each language.
    for c in "C.UTF-8 man1" "en_US.UTF-8 en/man1"; do
      read -r locale section <<<"$c"
      page=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$root/usr/share/man/$section/$p.1.gz")
      options=$(env -u LANGUAGE LC_ALL="$locale" "$root/usr/bin/$p" --help |
        grep -oE -- '(^|[[:space:]])--?[[:alnum:]][[:alnum:]-]*' | sed 's/^[[:space:]]*//' | sort -u)
      [[ -n $options ]] || fail "$p --help names no option in $locale"
      for option in $options; do
        grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|$)" <<<"$page" ||
          fail "$p --help names $option in $locale, its manual page in $section does not"
      done
    done
  done

  private_home
  # A journal that is not Morvane's, which morvane-annuler refuses naming its path: that path
  # shows the wrapper's home reaches the programs before anything is written.
  echo "not a journal" >"$home/id3journal.txt"
  set +e
  out=$(env "${nss_env[@]}" "$root/usr/bin/morvane-annuler" 2>&1)
  status=$?
  set -e
  [[ $status -eq 2 && $out == *"$home/id3journal.txt n'est pas un journal"* ]] ||
    fail "morvane-annuler did not read the temporary home's journal (status $status): $out"
  real_journal_untouched

  album=$work/Musique/Artiste/Album
  mkdir -p "$album"
  { printf 'ID3'; seq 1000; } >"$album/Titre.mp3"
  cp "$album/Titre.mp3" "$work/original.mp3"
  size=$(stat -c %s "$work/original.mp3")

  out=$(env "${nss_env[@]}" "$root/usr/bin/morvane-analyse" "$work/Musique") ||
    fail "morvane-analyse failed: $out"
  [[ $(tail -n1 <<<"$out") == "Analyse terminée" ]] || fail "morvane-analyse said: $out"
  real_journal_untouched

  [[ $(stat -c %s "$album/Titre.mp3") -eq $((size + 128)) ]] ||
    fail "Titre.mp3 is $(stat -c %s "$album/Titre.mp3") bytes, not $size + 128"
  cmp -n "$size" "$work/original.mp3" "$album/Titre.mp3" || fail "the audio bytes changed"
  # TAG, title, artist and album in 30 bytes each, year and comment blank, genre 255.
  printf 'TAG%-30s%-30s%-30s%34s\xff' Titre Artiste Album '' >"$work/expected_tag"
  cmp <(tail -c 128 "$album/Titre.mp3") "$work/expected_tag" || fail "the tag is not as expected"
  grep -q $'/Titre.mp3//Titre/Artiste/Album\r$' "$home/id3journal.txt" ||
    fail "the journal has no line for Titre.mp3: $(cat -v "$home/id3journal.txt")"

  out=$(env "${nss_env[@]}" "$root/usr/bin/morvane-annuler") || fail "morvane-annuler failed: $out"
  cmp "$work/original.mp3" "$album/Titre.mp3" || fail "morvane-annuler did not restore the file"
  real_journal_untouched
  ;;

window)
  check_libraries "$root/usr/bin/morvane"
  private_home
  mkdir -m 700 "$work/runtime"
  set +e
  env "${nss_env[@]}" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    timeout 2 "$root/usr/bin/morvane"
  status=$?
  set -e
  # Still running when the time is up is what is wanted: a missing library or plugin ends it at
  # once with another status.
  [[ $status -eq 124 ]] || fail "morvane ended with status $status instead of running"
  real_journal_untouched
  ;;

folders)
  desktop=$root/usr/share/applications/$app_id.desktop
  [[ $(sed -n 's/^Exec=//p' "$desktop") == "morvane %f" ]] ||
    fail "the menu entry does not give morvane the folder: $(grep '^Exec=' "$desktop")"
  # KDE's file manager offers the service menu's action on folders, whatever opens them.
  menu=$root/usr/share/kio/servicemenus/$app_id.desktop
  for line in 'Type=Service' 'MimeType=inode/directory;' 'X-KDE-ServiceTypes=KonqPopupMenu/Plugin' \
    'Name=Tag with Morvane' 'Name[fr]=Étiqueter avec Morvane' "Icon=$app_id" 'Exec=morvane %f'; do
    grep -qxF "$line" "$menu" || fail "the service menu lacks $line"
  done

  # Which program opens a folder, asked as a desktop without a resolver of its own asks it
  # (xdg-mime, and GIO for GNOME's and Xfce's file managers), in a sandbox of its own: a file
  # manager's data folder, the package's added after it or into it, each folder's mimeinfo.cache
  # made as the packages' triggers make it, and no default written anywhere.
  #   FILE_MANAGER  LAYOUT     ENTRY     DEFAULT
  # LAYOUT apart: the package's data folder comes first in XDG_DATA_DIRS; within: its files go into
  # the file manager's applications folder, where the cache sorts entries by name (thunar.desktop
  # after ours). ENTRY declared: the menu entry with MimeType=inode/directory added, which shows
  # that the sandbox sees an entry take folders over.
  cases=(
    "thunar.desktop apart as-built thunar.desktop"
    "org.gnome.Nautilus.desktop apart as-built org.gnome.Nautilus.desktop"
    "thunar.desktop within as-built thunar.desktop"
    "pcmanfm.desktop within as-built pcmanfm.desktop"
    "thunar.desktop apart declared $app_id.desktop"
    "thunar.desktop within declared $app_id.desktop"
  )
  for c in "${cases[@]}"; do
    read -r manager layout entry expected <<<"$c"
    box=$work/folders
    rm -rf "$box"
    mkdir -p "$box"/{home,config,config-dirs,data-home} "$box/manager/applications" "$box/package"
    printf '%s\n' '[Desktop Entry]' Type=Application Name=Fichiers 'Exec=true %U' \
      'MimeType=inode/directory;' >"$box/manager/applications/$manager"
    cp -r "$root/usr/share/." "$box/package"
    if [[ $entry == declared ]]; then
      echo 'MimeType=inode/directory;' >>"$box/package/applications/$app_id.desktop"
    fi
    data_dirs=$box/package:$box/manager
    if [[ $layout == within ]]; then
      mv "$box/package/applications/"* "$box/manager/applications"
      data_dirs=$box/manager
    fi
    for dir in "$box"/{package,manager}/applications; do
      update-desktop-database "$dir"
    done
    # GIO passes over an entry whose program is not in the PATH.
    sandbox=(env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$box/home"
             XDG_CONFIG_HOME="$box/config" XDG_CONFIG_DIRS="$box/config-dirs"
             XDG_DATA_HOME="$box/data-home" XDG_DATA_DIRS="$data_dirs")
    by_xdg=$("${sandbox[@]}" xdg-mime query default inode/directory)
    by_gio=$("${sandbox[@]}" gio mime inode/directory | sed -n '1s/.*: //p')
    [[ $by_xdg == "$expected" && $by_gio == "$expected" ]] ||
      fail "$c: xdg-mime says $by_xdg, GIO says $by_gio"
  done
  ;;

*)
  fail "unknown check $check"
  ;;
esac
echo "package_$check: ok"
