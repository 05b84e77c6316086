#!/usr/bin/python3
"""What a user might write in a few lines of plain Python instead of Morvane: the same walk, the
same look at each .mp3's last 128 bytes, the same tag appended and the same journal.

usage: plain_tag.py TREE JOURNAL
"""

import os
import sys

HEADER = b"chemin/nom fichier/erreur/id nom/id artiste/id album\r\n"


def text(name):
    return name.encode("latin-1", "replace")[:30].ljust(30, b" ")


def walk(folder, names, journal):
    with os.scandir(folder) as entries:
        for entry in entries:
            if entry.is_dir():
                walk(entry.path, names + [entry.name], journal)
            elif entry.name.endswith(".mp3"):
                tag_file(folder, entry, names, journal)


def tag_file(folder, entry, names, journal):
    title = entry.name[:-4]
    artist = names[-2] if len(names) >= 2 else ""
    album = names[-1] if names else ""
    with open(entry.path, "rb", buffering=0) as f:
        f.seek(-128, os.SEEK_END)
        tagged = f.read(3) == b"TAG"
    outcome = b"deja id"
    if not tagged:
        tag = b"TAG" + text(title) + text(artist) + text(album) + b" " * 34 + b"\xff"
        with open(entry.path, "ab", buffering=0) as f:
            f.write(tag)
        outcome = b""
    journal.write(b"/".join([os.fsencode(folder), os.fsencode(entry.name), outcome,
                             os.fsencode(title), os.fsencode(artist), os.fsencode(album)]))
    journal.write(b"\r\n")


def main():
    tree, journal_path = sys.argv[1], sys.argv[2]
    with open(journal_path, "wb") as journal:
        journal.write(HEADER)
        walk(tree, [], journal)


if __name__ == "__main__":
    main()
