#!/usr/bin/env python3
"""Reads the ID3v1 tags of a tree left by make_reader_tree with mutagen, a reader nobody here
wrote, and checks each against what the tree's names promise. Exits 1 on any mismatch."""

import os
import sys

from mutagen.id3 import ParseID3v1

TAG_SIZE = 128


def check_file(root, index, path, title, artist, album):
    """Returns the problems found with one file, as lines of text."""
    with open(os.path.join(root, b"Musique", path), "rb") as f:
        data = f.read()
    with open(os.path.join(root, b"before", str(index).encode()), "rb") as f:
        before = f.read()

    problems = []
    if len(data) != len(before) + TAG_SIZE:
        problems.append(f"size {len(data)}, expected {len(before)} + {TAG_SIZE}")
    elif data[:-TAG_SIZE] != before:
        problems.append("the audio before the tag changed")

    frames = ParseID3v1(data[-TAG_SIZE:])
    if frames is None:
        return problems + ["mutagen finds no ID3v1 tag at the end"]

    # mutagen leaves out the frames of blank fields, genre 255 included.
    expected = {"TIT2": title, "TPE1": artist, "TALB": album}
    for frame_id, text in expected.items():
        got = str(frames[frame_id]) if frame_id in frames else ""
        if got != text:
            problems.append(f"{frame_id} {got!r}, expected {text!r}")
    extra = sorted(set(frames) - set(expected))
    if extra:
        problems.append("unexpected fields " + ", ".join(
            f"{k}={frames[k]}" for k in extra))
    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} DIR")
    root = os.fsencode(sys.argv[1])
    failures = 0
    checked = 0
    with open(os.path.join(root, b"expected.tsv"), encoding="utf-8", newline="\n") as f:
        for line in f:
            index, path_hex, title, artist, album = line.rstrip("\n").split("\t")
            path = bytes.fromhex(path_hex)
            problems = check_file(root, int(index), path, title, artist, album)
            checked += 1
            for p in problems:
                print(f"{path.decode('utf-8', 'backslashreplace')}: {p}")
                failures += 1
    if checked == 0:
        sys.exit("expected.tsv lists no file")
    print(f"mutagen read {checked} tags, {failures} problems")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
