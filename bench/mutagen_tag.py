#!/usr/bin/python3
"""Gives every .mp3 below a directory that does not end in an ID3v1 tag one made from its path,
with mutagen: title = file name without .mp3, artist = the folder above its folder, album = its
folder. Only ID3v1: mutagen's own save() would also write an ID3v2 tag at the file's start.

usage: mutagen_tag.py DIRECTORY
"""

import os
import sys

from mutagen.id3 import TALB, TIT2, TPE1, MakeID3v1, ParseID3v1


def main():
    for folder, _, names in os.walk(sys.argv[1]):
        album = os.path.basename(folder)
        artist = os.path.basename(os.path.dirname(folder))
        for name in names:
            if not name.endswith(".mp3"):
                continue
            with open(os.path.join(folder, name), "r+b") as f:
                f.seek(-128, os.SEEK_END)
                if ParseID3v1(f.read(128)) is not None:
                    continue
                frames = {"TIT2": TIT2(text=[name[:-4]]), "TPE1": TPE1(text=[artist]),
                          "TALB": TALB(text=[album])}
                f.seek(0, os.SEEK_END)
                f.write(MakeID3v1(frames))


if __name__ == "__main__":
    main()
