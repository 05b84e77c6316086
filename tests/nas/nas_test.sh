#!/usr/bin/env bash
# The NAS builds (make nas) checked against the native one: each foreign build runs under
# qemu-user, named outright since binfmt may not be registered. Over the same tree at the same
# path, a run and its undo must give the native build's journal bytes, files and output; so must a
# preview, which changes nothing; --version; a start folder that cannot be entered; and a user
# the passwd file has no home for, which gets a clear error and no journal anywhere. Each build
# answers in English under an English locale, and its archive holds the English manual pages.
#   nas_test.sh BUILD_PREFIX VERSION     the builds are BUILD_PREFIX-<arch>
# It runs in a mount namespace of its own, where a passwd file of its own is mounted over
# /etc/passwd (and a name service that cannot answer over nsswitch.conf: the static programs must
# read the file themselves).
set -euo pipefail

if [[ ${1:-} != --inside ]]; then
  ns=(unshare --mount --propagation private)
  [[ $(id -u) -eq 0 ]] || ns+=(--map-root-user)
  exec "${ns[@]}" "$0" --inside "$@"
fi
shift
prefix=$(realpath "$1") version=$2

arches=(x86_64 aarch64 armhf)
declare -A emulator=([x86_64]="" [aarch64]=qemu-aarch64-static [armhf]=qemu-arm-static)

passed=0 failed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

work=$(mktemp -d)
trap 'umount /etc/passwd /etc/nsswitch.conf 2>/dev/null || true; rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home"
# Another user on the line before, as in any passwd file.
other='root:x:0:0:root:/root:/bin/sh'
[[ $(id -u) -ne 0 ]] || other='daemon:x:1:1:daemon:/usr/sbin:/bin/sh'
printf '%s\nnas:x:%d:%d:Morvane NAS test:%s:/bin/sh\n' "$other" "$(id -u)" "$(id -g)" "$home" \
  >"$work/passwd"
printf '%s\n' "$other" >"$work/passwd-without-user"
printf 'passwd: nonesuch\ngroup: nonesuch\nshadow: nonesuch\n' >"$work/nsswitch.conf"
mount --bind "$work/passwd" /etc/passwd
mount --bind "$work/nsswitch.conf" /etc/nsswitch.conf

# A few hundred files at depths 0 to 3: untagged, tagged, torn by a killed run, names cut and
# converted for the tag, a link and a FIFO in place of an MP3, a link to a folder already walked,
# files that are no MP3s.
python3 - "$work/pristine/Musique" <<'PY'
import os, random, sys
top = sys.argv[1]
rng = random.Random(17)
def audio(n):
    return bytes(rng.choice(b"\x00\x11\xff\xfbABCDEFGHIJ") for _ in range(n))
def tag(t, a, b):
    # As the run spells names in a tag, for the few characters used here.
    latin1 = lambda s: s.replace("ř", "r").replace("–", "-").encode("latin-1", "replace")
    f = lambda s: latin1(s)[:30].ljust(30, b" ")
    return b"TAG" + f(t) + f(a) + f(b) + b" " * 34 + b"\xff"
def put(rel, data):
    path = os.path.join(top, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
artists = ["Beyoncé", "Dvořák", "Les Négresses Vertes", "AC⚡DC", "Un artiste au nom bien trop long pour un tag"]
count = 0
for i, artist in enumerate(artists):
    for j in range(4):
        album = f"Album {j} – {artist[:6]}"
        for k in range(15):
            name = f"{k:02d} Piste {k} de l'album {album}.mp3"
            data = audio(rng.randint(200, 4000))
            if k % 7 == 3:
                data += tag("ancien", "autre", "x")
            if k % 11 == 5:
                name = name[:-4] + " (entamée).mp3"
                data += tag(name[:-4], artist, album)[:rng.randint(8, 127)]
            put(f"{artist}/{album}/{name}", data)
            count += 1
        put(f"{artist}/{album}/pochette.jpg", audio(300))
        put(f"{artist}/{album}/MAJUSCULES.MP3", audio(300))
put("seul.mp3", audio(500))
put("Solo/un.mp3", audio(600))
put(".cache/Profond/a/b/c/cache.mp3", audio(700))
os.symlink("../seul.mp3", os.path.join(top, "Solo/lien.mp3"))
os.mkfifo(os.path.join(top, "Solo/tube.mp3"))
os.symlink("../Beyoncé", os.path.join(top, "Solo/encore"))
PY

# What can be compared of a tree: each file's path and bytes, each link's target, each FIFO.
snapshot() {
  (cd "$1" && find . \( -type f -printf '%p f\n' -exec sha256sum {} \; \) -o \
    \( -type l -printf '%p -> %l\n' \) -o \( -type p -printf '%p fifo\n' \) | LC_ALL=C sort)
}
pristine=$(snapshot "$work/pristine")
tree=$work/tree

# run ARCH NAME PROGRAM ARGS...: the program of that build, its output kept under $work/ARCH/NAME.
run() {
  local arch=$1 name=$2 program=$3
  shift 3
  local out=$work/$arch/$name
  mkdir -p "$out"
  local status=0
  (cd "$work" && ${emulator[$arch]} "$prefix-$arch/app/$program" "$@") >"$out/stdout" \
    2>"$out/stderr" || status=$?
  echo "$status" >"$out/status"
}

same_as_native() {  # same_as_native ARCH NAME: the outputs of a step as the native build's
  diff -r "$work/x86_64/$1" "$work/$2/$1" >/dev/null
}

for arch in "${arches[@]}"; do
  for program in morvane-analyse morvane-annuler; do
    file "$prefix-$arch/app/$program" | grep -q 'statically linked' ||
      fail "$arch $program is not statically linked"
    [[ $(${emulator[$arch]} "$prefix-$arch/app/$program" --version) == "$program $version" ]] &&
      ok "$arch $program --version" || fail "$arch $program --version"
    # The catalogues are in the static program: English where the locale asks for it.
    help=$(LC_ALL=en_US.UTF-8 ${emulator[$arch]} "$prefix-$arch/app/$program" --help)
    [[ $help == "Usage: $program "* ]] && ok "$arch $program --help in English" ||
      fail "$arch $program --help in English: ${help%%$'\n'*}"
  done
  archive=$prefix/morvane-$version-linux-$arch.tar.gz
  listing=$(tar -tzf "$archive")
  grep -qx "morvane-$version-linux-$arch/en/morvane-analyse.1" <<<"$listing" &&
    ok "$arch archive holds the English manual pages" ||
    fail "$arch archive has no en/morvane-analyse.1"

  rm -rf "$tree" "$home/id3journal.txt"
  cp -a "$work/pristine" "$tree"

  run "$arch" preview morvane-analyse --dry-run "$tree/Musique"
  [[ $(snapshot "$tree") == "$pristine" && ! -e $home/id3journal.txt ]] &&
    ok "$arch preview changes nothing and keeps no journal" ||
    fail "$arch preview changed the tree or wrote a journal"

  run "$arch" run morvane-analyse "$tree/Musique"
  cp "$home/id3journal.txt" "$work/$arch/run/journal"
  snapshot "$tree" >"$work/$arch/run/files"

  run "$arch" undo morvane-annuler
  # The piece of a tag a killed run left is cut for good: those files are not their old selves.
  undone=$(snapshot "$tree")
  [[ $(grep -v entamée <<<"$undone") == $(grep -v entamée <<<"$pristine") ]] &&
    ok "$arch undo gives every byte back" || fail "$arch undo left the tree changed"

  # A start folder that cannot be entered: missing, a file; the last journal stays as it is.
  run "$arch" missing morvane-analyse "$tree/absent"
  run "$arch" not-a-folder morvane-analyse "$tree/Musique/seul.mp3"
  cmp -s "$home/id3journal.txt" "$work/$arch/run/journal" &&
    ok "$arch start folders that cannot be entered leave the journal" ||
    fail "$arch a start folder that cannot be entered changed the journal"

  # No home for this user: nothing is done, no journal is written anywhere.
  rm -f "$home/id3journal.txt"
  mount --bind "$work/passwd-without-user" /etc/passwd
  run "$arch" no-home morvane-analyse "$tree/Musique"
  run "$arch" no-home-undo morvane-annuler
  umount /etc/passwd
  [[ $(snapshot "$tree") == "$undone" && ! -e $home/id3journal.txt && ! -e /id3journal.txt &&
     ! -e $work/id3journal.txt ]] && ok "$arch without a home nothing is written" ||
    fail "$arch without a home something was written"
done

# The native build's own results, before the others are held to them.
native=$work/x86_64
check "native run finished" grep -qx 0 "$native/run/status"
check "native run tagged files" grep -q 'modifier [1-9]' "$native/run/stdout"
check "native journal has a line per MP3" \
  test "$(($(wc -l <"$native/run/journal") - 1))" -eq \
  "$(grep -c '\.mp3 f$' <<<"$pristine" | awk '{print $1 + 2}')"
check "native preview foresees the run's counters" test \
  "$(tail -2 "$native/preview/stdout" | head -1 | sed 's/a modifier/modifier/')" == \
  "$(head -1 "$native/run/stdout")"
check "native preview lists every MP3" test "$(grep -c '\.mp3 : ' "$native/preview/stdout")" -eq \
  "$(($(wc -l <"$native/run/journal") - 1))"
check "native missing start folder" grep -q "erreur n°:2$" "$native/missing/stderr"
check "native file as start folder" grep -q "erreur n°:3$" "$native/not-a-folder/stderr"
for step in missing not-a-folder no-home; do
  check "native $step exits 1" grep -qx 1 "$native/$step/status"
done
check "native no-home says why" grep -q "pas de dossier personnel" "$native/no-home/stderr"
check "native no-home undo exits 2" grep -qx 2 "$native/no-home-undo/status"

for arch in aarch64 armhf; do
  for step in preview run undo missing not-a-folder no-home no-home-undo; do
    check "$arch $step as native" same_as_native "$step" "$arch"
  done
done

echo "nas: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
