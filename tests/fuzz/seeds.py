#!/usr/bin/env python3
"""Writes the small seed inputs of the fuzz targets: seeds.py <corpus root>.

Each target gets <root>/<target>/seed-<n>: a few well-formed files of the
format it reads, so the fuzzer starts inside the format instead of guessing
its first bytes."""
import os
import struct
import sys


def comptext():
    return [b"""object Settings: TTestIni
  Title = 'generation 1'
  Count = 5
  Big = 4294967296
  Ratio = 1.500000000000000000
  Flags = [fsBold, fsItalic]
  Data = {
    0A0B0C}
  Columns = <
    item
      Width = 5
    end
    item
      Width = 7
    end>
  Names.Strings = (
    'a'
    'b'#233)
  object Child: TPanel
    Visible = False
  end
end
""".replace(b"\n", b"\r\n")]


def compbinary():
    def ss(text):
        b = text.encode()
        return bytes([len(b)]) + b

    obj = (b"TPF0" + ss("TTestIni") + ss("Settings")
           + ss("Title") + b"\x06" + ss("generation 1")
           + ss("Count") + b"\x02\x05"
           + ss("Wide") + b"\x04" + struct.pack("<i", 70000)
           + ss("Ratio") + b"\x05" + struct.pack("<QH", 0xC000000000000000, 0x3FFF)
           + ss("Visible") + b"\x08"
           + ss("Flags") + b"\x0b" + ss("fsBold") + b"\x00"
           + ss("Data") + b"\x0a" + struct.pack("<i", 3) + b"\x0a\x0b\x0c"
           + ss("Columns") + b"\x0e" + b"\x01" + ss("Width") + b"\x02\x05" + b"\x00" + b"\x00"
           + b"\x00"  # end of the properties
           + ss("TPanel") + ss("Child") + b"\x00" + b"\x00"  # a child object
           + b"\x00")  # end of the children
    return [obj]


def ini():
    text = "[Settings]\r\nName=Main\r\nVolume=$1F\r\nRatio=0.5\r\nOn=1\r\nData=0A0B0C\r\n; a comment\r\n[Empty]\r\n"
    return [text.encode("cp1252"), b"\xef\xbb\xbf" + "[Café]\r\nKey=Wert\r\n".encode(),
            b"\xff\xfe" + "[Sect]\r\nKey=Value\r\n".encode("utf-16-le")]


def m3u():
    text = "#EXTM3U\n#EXTINF:123,Artist - Title\n/music/a.mp3\nrelative/b.mp3\n..\\up\\c.mp3\nhttp://x/stream\nnext.command\n"
    return [text.encode(), b"\xef\xbb\xbf" + text.replace("Title", "Tïtle").encode()]


def librarybase():
    return [("\ufeff<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TracksList>\r\n<Version version=\"1\"/>\r\n"
             "<Track title=\"One &amp; Two\" artist=\"A\" album=\"B\" year=\"1999\" filename=\"/m/1.mp3\" "
             "duration=\"180000\" filesize=\"1234\" bitrate=\"128\" Rating=\"5\"/>\r\n"
             "<Track title=\"&lt;Three&gt;&#9;&#13;&#10;&#x1F3B5;\" filename=\"/m/3.mp3\" duration=\"5\"/>\r\n"
             "</TracksList>\r\n").encode()]


def playedtracks():
    def text(s, units):
        b = s.encode("utf-16-le")[: 2 * units]
        return b + b"\0" * (2 * units + 2 - len(b))

    record = (text("Artist", 150) + text("Album", 150) + text("Title", 150) + text("Artist - Title", 200)
              + text("/music/a.mp3", 260) + b"\x01" + struct.pack("<d", 45999.5) + struct.pack("<q", 180000))
    assert len(record) == 1847, len(record)
    return [struct.pack("<i", 3) + b"\0" * 8 + record * 2]


def id3v1():
    tag = b"TAG" + b"Title".ljust(30, b"\0") + b"Artist".ljust(30, b"\0") + b"Album".ljust(30, b"\0")
    return [tag + b"1999" + b"Comment".ljust(28, b"\0") + b"\0\x07\x0c"]


def mpegaudio():
    frame = b"\xff\xfb\x90\x64" + b"\0" * 413
    return [frame * 4]


def rtf():
    note = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "toolkit", "tests",
                             "fixtures", "note_richedit.rtf"), "rb").read()
    return [note, b"{\\rtf1\\ansi{\\b bold}\\par\\qc\\u8364\\'3f {\\*\\x y}\\ls1 z}"]


def remote():
    pw = "Pa55".encode("utf-16-le")
    return [b"pass=pw&action=getplaylist2&cnt=5&x=%41%2B+b",
            b"pass=a&cmd=load%20/media/x.m3u&action=status&data=%3CEncoder%20Server%3D%22x%22%20/%3E",
            b'<Encoder Id="0" Server="localhost:8000/live" Password="********" /><Encoder Server="b" />',
            b'<StationInfo Name="FM" /><Playback Color="#10A0FF" /><FileType Id="1" Name="x" />',
            bytes([len(pw)]) + pw + b"\x01\x00\x00\x00PK\x03\x04"]


SEEDS = {
    "fuzz_comptext": comptext, "fuzz_compbinary": compbinary, "fuzz_ini": ini, "fuzz_m3u": m3u,
    "fuzz_librarybase": librarybase, "fuzz_playedtracks": playedtracks, "fuzz_id3v1": id3v1,
    "fuzz_mpegaudio": mpegaudio, "fuzz_rtf": rtf, "fuzz_remote": remote,
}

if __name__ == "__main__":
    root = sys.argv[1]
    for target, make in SEEDS.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for n, data in enumerate(make()):
            with open(os.path.join(folder, "seed-%d" % n), "wb") as f:
                f.write(data)
