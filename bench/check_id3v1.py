#!/usr/bin/python3
"""Reads back the ID3v1 tags a tool left in a copy of a generated tree, against the original.

usage: check_id3v1.py ORIGINAL_TREE TAGGED_TREE

For every .mp3 of the original it looks at the copy's last 128 bytes and sorts the file into one
of: its texts are the path's names in Latin-1 (title = file name without .mp3, artist = the
folder above its folder, album = its folder, each cut to 30 bytes); the texts are the names'
UTF-8 bytes (what a Latin-1 reader shows as mojibake); some other text; no tag at all. A name
Latin-1 cannot spell is only checked not to be left as UTF-8. Files that already had a tag are
counted as kept or rewritten. It also checks the audio: an untagged file must be its old bytes
plus 128, a tagged one the same length with the same bytes before its tag.

Prints one line of key=value counts; the first few faults go to standard error.
"""

import os
import sys


def fields(tag):
    def text(raw):
        return raw.rstrip(b"\0 ").split(b"\0")[0].rstrip(b" ")

    return text(tag[3:33]), text(tag[33:63]), text(tag[63:93])


def classify(found, expected):
    """'right', 'utf8' or 'wrong' for one text."""
    utf8 = expected.encode("utf-8")
    # The UTF-8 bytes, whole or cut at 30 bytes (maybe inside a sequence).
    as_utf8 = bool(found) and utf8.startswith(found) and len(found) >= min(len(utf8), 28)
    try:
        latin1 = expected.encode("latin-1")[:30].rstrip(b" ")
    except UnicodeEncodeError:
        # Letters Latin-1 lacks: any spelling is fine but the UTF-8 bytes themselves.
        return "utf8" if as_utf8 else "right" if found else "wrong"
    if found == latin1:
        return "right"
    return "utf8" if as_utf8 else "wrong"


def main():
    original, tagged = sys.argv[1], sys.argv[2]
    counts = dict(files=0, right=0, utf8=0, wrong=0, no_tag=0, kept=0, rewritten=0,
                  audio_intact=0, audio_changed=0)
    faults = []
    for folder, _, names in os.walk(original):
        relative = os.path.relpath(folder, original)
        album = os.path.basename(folder)
        artist = os.path.basename(os.path.dirname(folder))
        for name in sorted(names):
            if not name.endswith(".mp3"):
                continue
            counts["files"] += 1
            with open(os.path.join(folder, name), "rb") as f:
                old = f.read()
            path = os.path.join(tagged, relative, name)
            with open(path, "rb") as f:
                new = f.read()
            had_tag = old[-128:-125] == b"TAG"
            if had_tag:
                intact = len(new) == len(old) and new[:-128] == old[:-128]
            else:
                intact = len(new) == len(old) + 128 and new[:len(old)] == old
            counts["audio_intact" if intact else "audio_changed"] += 1
            if not intact and len(faults) < 5:
                faults.append(f"audio changed: {path} ({len(old)} -> {len(new)} bytes)")
            if new[-128:-125] != b"TAG":
                counts["no_tag"] += 1
                if len(faults) < 5:
                    faults.append(f"no tag: {path}")
                continue
            if had_tag and new[-128:] == old[-128:]:
                counts["kept"] += 1
                continue
            if had_tag:
                counts["rewritten"] += 1
            kinds = [classify(found, want)
                     for found, want in zip(fields(new[-128:]), (name[:-4], artist, album))]
            kind = "wrong" if "wrong" in kinds else "utf8" if "utf8" in kinds else "right"
            counts[kind] += 1
            if kind == "wrong" and len(faults) < 5:
                faults.append(f"texts {fields(new[-128:])}: {path}")
    for fault in faults:
        print(fault, file=sys.stderr)
    print(" ".join(f"{key}={value}" for key, value in counts.items()))


if __name__ == "__main__":
    main()
