"""An eyeD3 module (eyeD3 -r -P pymod -m eyed3_tag.py DIRECTORY): gives every audio file an
ID3v1 tag made from its path: title = file name without extension, artist = the folder above its
folder, album = its folder."""

import os

import eyed3.id3


def audioFile(audio_file):
    path = audio_file.path
    folder = os.path.dirname(path)
    if audio_file.tag is None or audio_file.tag.version[0] != 1:
        audio_file.initTag(version=eyed3.id3.ID3_V1_1)
    tag = audio_file.tag
    tag.title = os.path.splitext(os.path.basename(path))[0]
    tag.artist = os.path.basename(os.path.dirname(folder))
    tag.album = os.path.basename(folder)
    tag.save(version=eyed3.id3.ID3_V1_1)
