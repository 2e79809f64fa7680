#!/usr/bin/env python3
"""Table of remote-control requests against a running player.

Usage: remote_table.py PORT PASSWORD CANARY LIBRARY DATA [limited]
(LIBRARY: the music library folder, holding extra.wav; "limited": the player
runs as an operator without the settings right, see the end of the table)
Every row is (query, status, check); protected rows are repeated without the
password and with a wrong one, which must answer "E001: Wrong password" and
change nothing. Prints one line per failure and exits 1 when any failed.
"""
import http.client
import re
import socket
import sys
from urllib.parse import quote

PORT, PASSWORD, CANARY, MEDIA, DATA = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
LIMITED = len(sys.argv) > 6 and sys.argv[6] == "limited"


def player_ini():
    with open(DATA + "/player.ini", "rb") as f:
        return f.read()
BOM_HEAD = b"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
failures = []


def request(method, query, body=None, headers=None, host="127.0.0.1"):
    c = http.client.HTTPConnection(host, PORT, timeout=15)
    c.request(method, "/?" + query, body=body, headers=headers or {})
    r = c.getresponse()
    data = r.read()
    hdrs = {k.lower(): v for k, v in r.getheaders()}
    c.close()
    return r.status, data, hdrs


def get(query):
    return request("GET", query)


def count():
    status, body, _ = get("pass=%s&action=getplaylist2" % PASSWORD)
    text = body.decode("utf-8")
    return text.split('COUNT="', 1)[1].split('"', 1)[0] if 'COUNT="' in text else None


def xml(first_element):
    def check(body):
        return body.startswith(BOM_HEAD + first_element.encode()) and body.endswith(b"\r\n") \
            and all(line.endswith(b"\r") for line in body.split(b"\n")[:-1])
    return check


def text(expected):
    return lambda body: body == expected.encode()


def contains(part):
    return lambda body: part.encode() in body


P = "pass=" + PASSWORD
rows = [
    # (query, status, check, protected)
    (P + "&action=status", 200, xml("<Status>"), False),
    (P + "&action=status", 200, contains('<Player version="'), False),
    (P + "&action=getplaylist2", 200, xml('<Playlist COUNT="20" TS="'), False),
    (P + "&action=getplaylist2&cnt=2", 200, lambda b: b.count(b"<TRACK ") == 2, False),
    (P + "&action=Status", 200, text("E005: Unknown action"), False),
    (P, 200, text("E003: Nothing to do"), False),
    (P + "&action=status&x=%4", 500, contains("Error decoding URL"), False),
    (P + "&action=status&x=%zz", 500, contains("Invalid URL encoded character"), False),
    (P + "&action=status&x=%ff", 500, contains("Invalid UTF-8"), False),
    (P + "&cmd=nonsense", 200, text("E002: Invalid command"), False),
    (P + "&cmd=getfile%20x", 200, text("E002: Invalid command"), False),
    (P + "&cmd=load%20" + CANARY, 200, text("E002: Invalid command"), True),
    (P + "&cmd=load%20../" + CANARY.rsplit("/", 1)[1], 200, text("E002: Invalid command"), True),
    (P + "&cmd=load%20%2e%2e%2f" + CANARY.rsplit("/", 1)[1], 200, text("E002: Invalid command"), True),
    (P + "&cmd=setvol%2080&action=status", 200, text("OK"), True),
    (P + "&action=setnexttrack&pos=0", 200, text("E004: Invalid position"), True),
    (P + "&action=setnexttrack&pos=2", 200, text("OK"), True),
    (P + "&action=mic", 200, text("0"), False),
    (P + "&action=synctime", 200, text("OK"), False),
    (P + "&action=streamarchivestatus", 200, text("0"), False),
    (P + "&action=playbackinfo", 200, xml("<Info>"), False),
    (P + "&action=playbackinfo", 200, contains('state="play" playlistpos="1" />'), False),
    (P + "&action=playbackinfo", 200, contains('<CurrentTrack>\r\n<TRACK ARTIST="'), False),
    (P + "&action=trackinfo&pos=2", 200, contains('/t1.wav" DURATION="'), False),
    (P + "&action=trackinfo&pos=99", 200, text("\ufeff"), False),
    (P + "&action=getplaylist&from=1&to=2", 200, lambda b: b.count(b"<TRACK ") == 2, False),
    (P + "&action=getplaylist&from=-1", 500, contains("index"), False),
    (P + "&action=getlastplayed", 200, xml("<LastPlayed>"), False),
    (P + "&action=inserttrack&filename=" + CANARY, 200, text("ENNN: Path not allowed"), True),
    (P + "&action=inserttrack&filename=" + MEDIA + "/" + "../" * 30 + CANARY.lstrip("/"), 200, text("ENNN: Path not allowed"), True),
    (P + "&action=inserttrack&pos=-1&filename=" + MEDIA + "/extra.wav", 200, text("OK"), True),
    (P + "&action=move&pos1=5&pos2=6", 200, text("OK"), True),
    # The scheduler: three events, the first with a known Id.
    (P + "&action=schedule&type=LIST", 200, xml("<Events>"), False),
    (P + "&action=schedule&type=list", 200, lambda b: b.count(b"<item ") == 3, False),
    (P + "&action=schedule&type=list", 200, contains('Id="ABCDEFGHIJKLMNOPQRST"'), False),
    (P + "&action=schedule&type=bogus", 200, text("E100: incorrect request type"), False),
    (P + "&action=schedule", 200, text("E100: incorrect request type"), False),
    (P + "&action=schedule&type=delete&id=%20%20", 200, text("E101: event does not exist"), True),
    (P + "&action=schedule&type=run&id=NOSUCHEVENT", 200, text("E101: event does not exist"), True),
    (P + "&action=schedule&type=update&event=" + quote('<item TaskName="x" />'), 200,
     text("E102: incorrect parameter"), True),
    (P + "&action=schedule&type=add&event=" + quote('<item TaskName="x"'), 500, contains("Malformed"), True),
    (P + "&action=schedule&type=add&event=" + quote('<item TaskName="out" FileName="%s" Id="ZZZ" />' % CANARY),
     200, text("OK"), True),
    (P + "&action=schedule&type=add&event=" + quote('<item TaskName="loadout" FileName="load %s" />' % CANARY),
     200, text("OK"), True),
    (P + "&action=schedule&type=list", 200,
     lambda b: b.count(b'FileName="EPathInvalid!"') == 2 and b.count(b"<item ") == 5 and b'Id="ZZZ"' not in b, False),
    (P + "&action=schedule&type=update&id=abcdefghijklmnopqrst&event=" + quote('<item TaskName="renamed" />'), 200,
     text("OK"), True),
    (P + "&action=schedule&type=list", 200, contains('TaskName="renamed"'), False),
    (P + "&action=schedule&type=delete&id=abcdefghijklmnopqrst", 200, text("OK"), True),
    (P + "&action=schedule&type=list", 200, lambda b: b.count(b"<item ") == 4 and b"renamed" not in b, False),
    (P + "&action=schedule&type=state", 200, text("on"), False),
    (P + "&action=schedule&type=state&set=off", 200, text("off"), True),
    (P + "&action=schedule&type=state&set=sideways", 200, text("off"), False),
    (P + "&action=schedule&type=state&set=on", 200, text("on"), True),
    # Stream outputs: passwords never leave the program.
    (P + "&action=getencoder&id=0", 200, contains('Password="********"'), False),
    (P + "&action=getencoder&id=0", 200, lambda b: b"hackme" not in b and b'DisplayName="Main"' in b, False),
    (P + "&action=getencoder&id=7", 200, text("\ufeff"), False),
    (P + "&action=getencoder", 200, text("\ufeff"), False),
    (P + "&action=encoderstatus", 200, xml("<Encoders>"), False),
    (P + "&action=encoderstatus", 200, contains('<Encoder index="1" status="off" error="" />'), False),
    # The first output streams to the icecast2 server of the test.
    (P + "&action=encoderstatus", 200, contains('<Encoder index="0" status="active" error="" />'), False),
    (P + "&action=setencoder&limit=1&data=" + quote('<Encoder Server="x" />'), 200, text("Limit reached"), True),
    # A set action's unreadable data changes nothing and is answered as usual
    # (the error goes to the event log).
    (P + "&action=setencoder&id=0&data=" + quote('<Encoder Server="x"'), 200, text("OK"), True),
    (P + "&action=encoderstatus", 200, contains('<Encoder index="0" status="active" error="" />'), False),
    (P + "&action=gethttp", 200, contains('<Http Id="0" Enabled="False" URL="http://127.0.0.1:9/a" />'), False),
    (P + "&action=sethttp&data=" + quote('<Http Id="1" Enabled="False" URL="http://127.0.0.1:9/c" />'
                                          '<Http Id="5" Enabled="True" URL="http://x/" />'), 200, text(""), True),
    (P + "&action=gethttp", 200, lambda b: b"/c\"" in b and b"/b\"" not in b and b"x/" not in b, False),
    (P + "&action=setcasttitle&title=Morning%20Show", 200, text("OK"), True),
    # Song requests, tags, artwork, statistics and the log.
    (P + "&action=songrequest&filename=" + quote(MEDIA + "/extra.wav") + "&message=Hi%20there", 200, text("OK"), True),
    (P + "&action=songrequest&filename=" + quote(CANARY), 200, text("ENNN: Path not allowed"), True),
    (P + "&action=songrequestlist", 200, xml("<SongRequest>"), False),
    (P + "&action=songrequestlist", 200, contains('/extra.wav" message="Hi there" />'), False),
    (P + "&action=songrequestclear", 200, text("OK"), True),
    (P + "&action=songrequestlist", 200, lambda b: b.count(b"<Request ") == 0, False),
    (P + "&action=readtag&fn=" + quote(MEDIA + "/extra.wav"), 200, xml("<TagInfo>"), False),
    (P + "&action=readtag&fn=" + quote(MEDIA + "/extra.wav"), 200, contains('Duration="5000"'), False),
    (P + "&action=readtag&fn=" + quote(CANARY), 200, text(""), False),
    (P + "&action=readtag&fn=" + quote(MEDIA + "/" + "../" * 30 + CANARY.lstrip("/")), 200, text(""), False),
    (P + "&action=writetag&fn=" + quote(CANARY) + "&data=" + quote('<File Title="x" />'), 200, text(""), True),
    (P + "&action=writetag&fn=" + quote(MEDIA + "/extra.wav") + "&data=" + quote('<File Title="x"'), 200,
     contains("Error: Malformed"), True),
    (P + "&action=writetag&fn=" + quote(MEDIA + "/tagme.mp3") + "&data=" +
     quote('<File Title="New Title" Artist="Band" Rating="7" /><File Title="Second" />'), 200, text("OK"), True),
    (P + "&action=readtag&fn=" + quote(MEDIA + "/tagme.mp3"), 200,
     lambda b: b'Artist="Band" Title="New Title"' in b and b'Rating="7"' in b, False),
    (P + "&action=trackartwork", 200, text(""), False),
    (P + "&action=getstats&from=2024-01-01%2000:00", 200, text("\ufeffERR From or To time period not specified.\r\n"), False),
    (P + "&action=getstats&from=2020-01-01%2000:00&to=2023-01-01%2000:00", 200,
     text("\ufeffERR Time period is too long\r\n"), False),
    (P + "&action=getstats&type=json&from=2019-01-01%2000:00&to=2019-01-02%2000:00", 200,
     text('\ufeff{ "stats": [\r\n]}\r\n'), False),
    # Known rows: outputs summed, minutes averaged.
    (P + "&action=getstats&type=JSON&from=2020-01-01%2000:00&to=2020-01-03%2000:00", 200,
     text('\ufeff{ "stats": [\r\n{ "date": "2020-01-01", "hour": "8", "avg": "20" },\r\n'
          '{ "date": "2020-01-02", "hour": "9", "avg": "7" }\r\n]}\r\n'), False),
    (P + "&action=getstats&resolution=hour&from=2020-01-01%2000:00&to=2020-01-01%2023:00", 200,
     lambda b: b.startswith(BOM_HEAD + b"<Stats>") and b'<i date="2020-01-01" hour="8" avg="20" />' in b
     and b"2020-01-02" not in b, False),
    (P + "&action=getlog", 200, xml("<Log>"), False),
    (P + "&action=getlog", 200, contains('text="Command (API): setvol 80" type="system"'), False),
    (P + "&action=library&filename=" + quote("../" + CANARY.rsplit("/", 1)[1]), 200, text(""), False),
    (P + "&action=delete&pos=6", 200, text("OK"), True),
]

# Hostile names in every parameter that names a file: "../", its escaped
# form, an absolute name outside, a link in a media folder that points
# outside, a NUL. Each gets its action's refusal; the canary stays as it was
# (the test reads it afterwards).
LINK = MEDIA + "/outlink.m3u8"
CANARY_NAME = CANARY.rsplit("/", 1)[1]
HOSTILE = [MEDIA + "/" + "../" * 30 + CANARY.lstrip("/"),
           MEDIA + "/" + "%2e%2e%2f" * 30 + CANARY.lstrip("/"),
           CANARY, LINK, CANARY + "%00", MEDIA + "/extra.wav%00/" + "../" * 30 + CANARY.lstrip("/")]


def esc(name):
    """The name as a query value: escapes already in it are kept as they are."""
    return quote(name, safe="/%")


for name in HOSTILE:
    rows += [
        (P + "&cmd=load%20" + esc(name), 200, text("E002: Invalid command"), True),
        (P + "&action=inserttrack&filename=" + esc(name), 200, text("ENNN: Path not allowed"), True),
        (P + "&action=songrequest&filename=" + esc(name), 200, text("ENNN: Path not allowed"), True),
        (P + "&action=readtag&fn=" + esc(name), 200, text(""), False),
        (P + "&action=writetag&fn=" + esc(name) + "&data=" + quote('<File Title="x" />'), 200, text(""), True),
    ]
for name in ("../" + CANARY_NAME, "%2e%2e%2f" + CANARY_NAME, CANARY, "outlink.m3u8", CANARY_NAME + "%00"):
    rows.append((P + "&action=library&filename=" + esc(name), 200, text(""), False))
# Malformed queries: decoding errors name a position and echo nothing; empty
# and odd pieces are passed over; "+" is a space and "%2B" a plus.
rows += [
    (P + "&action=status&x=%", 500, text("Error decoding URL style (%XX) encoded string at position 3"), False),
    (P + "&action=status&x=%4", 500, text("Error decoding URL style (%XX) encoded string at position 3"), False),
    (P + "&action=status&x=%zz", 500, text("Invalid URL encoded character at position 3"), False),
    (P + "&action=status&x=%%", 200, xml("<Status>"), False),
    ("&&&" + P + "&&&action=status&&&", 200, xml("<Status>"), False),
    ("=x&" + P + "&action=status", 200, xml("<Status>"), False),
    ("pass&action=status", 200, text("E001: Wrong password"), False),
    ("x" * 10240 + "=1&" + P + "&action=status", 200, xml("<Status>"), False),
    (P + "&action=status&x=%c3%28", 500, text("Invalid UTF-8 in the request"), False),
    (P + "&action=songrequest&filename=" + quote(MEDIA + "/extra.wav") + "&message=a+b%2Bc", 200, text("OK"), False),
    (P + "&action=songrequestlist", 200, contains('message="a b+c" />'), False),
    (P + "&action=songrequestclear", 200, text("OK"), False),
]



def finish():
    for f in failures:
        print("FAIL", f)
    print("rows", len(rows), "failures", len(failures))
    sys.exit(1 if failures else 0)


# As the operator without the settings right: every row of the table that
# needs it, and a few more, answer 403 and leave player.ini as it was; the
# rights the operator holds still work, and no administrator command runs.
SETTINGS_RIGHT = re.compile(r"action=(setsettings|setencoder|deleteencoder|setfiletypes|sethttp)(&|$)")
if LIMITED:
    refused = [q for q, _, _, _ in rows if SETTINGS_RIGHT.search(q)] + [
        P + "&action=deleteencoder&id=0",
        P + "&action=setsettings&data=" + quote('<StationInfo Name="Operator FM" />'),
        P + "&action=setfiletypes&data=" + quote('<FileType Id="1" Name="x" />'),
        P + "&action=sethttp&data=",
        P + "&action=setencoder&id=0&data=" + quote('<Encoder Server="localhost:9/x" />'),
        P + "&cmd=run%20/bin/true",
        P + "&action=schedule&type=add&event=" + quote('<item TaskName="x" FileName="run /bin/true" />'),
    ]
    rows = [(q, 403, text("E403: Not allowed"), False) for q in refused] + [
        (P + "&action=status", 200, xml("<Status>"), False),
        (P + "&action=setcasttitle&title=Operator", 200, text("OK"), False),
        (P + "&action=mic", 200, text("0"), False),
        (P + "&action=gethttp", 200, contains("/c\""), False),
    ]
    ini = player_ini()
    _, events, _ = get(P + "&action=schedule&type=list")
    for query, status, check, _ in rows:
        s, body, _ = get(query)
        if s != status or not check(body):
            failures.append("as the operator: %s -> %d %r" % (query, s, body[:200]))
        if player_ini() != ini:
            failures.append("as the operator: %s changed player.ini" % query)
            ini = player_ini()
    after = get(P + "&action=schedule&type=list")[1]
    if after.count(b"<item ") != events.count(b"<item ") or b"/bin/true" in after:
        failures.append("as the operator: the events changed: %r" % after)
    finish()

for query, status, check, protected in rows:
    s, body, hdrs = get(query)
    if s != status or not check(body):
        failures.append("%s -> %d %r" % (query, s, body[:200]))
    if hdrs.get("connection", "").lower() != "close" or "content-length" not in hdrs:
        failures.append("%s: headers %r" % (query, hdrs))
    if protected:
        before = count()
        for variant in (query.replace(P, ""), query.replace(P, "pass=wrong")):
            s, body, _ = get(variant)
            if s != 200 or body != b"E001: Wrong password":
                failures.append("%s -> %d %r" % (variant, s, body[:200]))
        if count() != before:
            failures.append("%s changed the playlist without the password" % query)

# Events naming hostile files are stored with the refusal in their place.
_, events, _ = get(P + "&action=schedule&type=list")
invalid = events.count(b'FileName="EPathInvalid!"')
for name in HOSTILE:
    event = quote('<item TaskName="hostile" FileName="%s" />' % name.replace("%00", "\x00").replace("%2e%2e%2f", "../"))
    s, body, _ = get(P + "&action=schedule&type=add&event=" + event)
    if body != b"OK" and s != 500:
        failures.append("hostile event %r: %d %r" % (name, s, body))
_, events, _ = get(P + "&action=schedule&type=list")
if events.count(b'FileName="EPathInvalid!"') - invalid != events.count(b'TaskName="hostile"'):
    failures.append("hostile events kept a file name: %r" % events)
if CANARY.encode() in events or b"outlink" in events:
    failures.append("hostile events: %r" % events)

# A get-set round trip of an output changes nothing, its password included.
_, enc, _ = get(P + "&action=getencoder&id=0")
element = enc.decode("utf-8-sig").split("\r\n")[1]
s, body, _ = get(P + "&action=setencoder&id=0&data=" + quote(element))
if body != b"OK" or b"sPassword = 'hackme-source'" not in player_ini():
    failures.append("setencoder round trip: %r %r" % (body, player_ini()))
s, body, _ = get(P + "&action=deleteencoder&id=1")
if body != b"OK" or b"Second" in player_ini():
    failures.append("deleteencoder: %r, player.ini still has the output" % body)
if b"http://127.0.0.1:9/c" not in player_ini():
    failures.append("sethttp did not save")

# An advertisement package from a remote planner replaces the Spotplan events.
import io
import struct
import zipfile


def upload(password, kind, payload):
    pw = password.encode("utf-16-le")
    n, head = len(pw), b""
    while True:
        c, n = n & 0x7F, n >> 7
        head += bytes([c | (0x80 if n else 0)])
        if not n:
            break
    return request("POST", "", body=head + pw + struct.pack("<i", kind) + payload)


pkg = io.BytesIO()
with zipfile.ZipFile(pkg, "w") as z:
    z.writestr("Events.sdl", "\ufeff[event0]\r\nDateTime=2099-02-01 08:00:00\r\nFileName=C:\\ads\\block.m3u\r\n"
               "TaskName=[Spotplan]\r\n")
    z.writestr("block.m3u", "C:\\ads\\spot.wav\r\n")
    z.writestr("spot.wav", b"RIFF")
s, body, _ = upload("wrong", 1, pkg.getvalue())
if (s, body) != (400, b"E: Incorrect password"):
    failures.append("upload with a wrong password: %d %r" % (s, body))
s, body, _ = upload(PASSWORD, 1, pkg.getvalue())
_, events, _ = get(P + "&action=schedule&type=list")
if s != 200 or b'TaskName="[Spotplan]"' not in events or b"AdsRemote/block.m3u" not in events:
    failures.append("upload: %d %r; events %r" % (s, body, events))
bad = io.BytesIO()
with zipfile.ZipFile(bad, "w") as z:
    z.writestr("Events.sdl", "x")
    z.writestr("../../" + CANARY.rsplit("/", 1)[1], "overwritten")
s, body, _ = upload(PASSWORD, 1, bad.getvalue())
if s != 500 or b"unsafe entry" not in body:
    failures.append("hostile package: %d %r" % (s, body))

# Settings and track categories: a get-set round trip changes nothing.
for get_action, set_action in (("getsettings", "setsettings"), ("getfiletypes", "setfiletypes")):
    _, before, _ = get(P + "&action=" + get_action)
    if not before.startswith(BOM_HEAD):
        failures.append("%s: %r" % (get_action, before[:100]))
    ini_before = player_ini()
    data = before.decode("utf-8-sig")
    s, body, _ = get(P + "&action=" + set_action + "&data=" + quote(data))
    _, after, _ = get(P + "&action=" + get_action)
    if s != 200 or body or after != before:
        failures.append("%s round trip: %d %r\n%r\n%r" % (set_action, s, body, before, after))
_, st, _ = get(P + "&action=getsettings")
if b"<Settings>\r\n<StationInfo Name=" not in st or b'<System AnsiCodePage="' not in st:
    failures.append("getsettings: %r" % st)
_, ft, _ = get(P + "&action=getfiletypes")
if b'<FileType Id="1" ' not in ft or b'<FileType Id="0" ' in ft:
    failures.append("getfiletypes: %r" % ft[:300])
s, body, _ = get(P + "&action=setsettings&data=" + quote('<StationInfo Name="Remote FM" />'))
_, st, _ = get(P + "&action=getsettings")
if b'Name="Remote FM"' not in st or b"sStreamTitle = 'Remote FM'" not in player_ini():
    failures.append("setsettings did not apply and save: %r" % st)

if count() != "20":
    failures.append("delete did not remove the row: COUNT=%s" % count())

# Methods and framing.
for method, want in (("PUT", 405), ("DELETE", 405), ("HEAD", 405)):
    s, _, _ = request(method, P + "&action=status")
    if s != want:
        failures.append("%s -> %d" % (method, s))
s, _, _ = request("POST", "", body=b"x", headers={"Transfer-Encoding": "chunked"})
if s != 411:
    failures.append("chunked POST -> %d" % s)


def head_status(head):
    """Sends a request head alone; the status of the answer (0: none)."""
    sock = socket.create_connection(("127.0.0.1", PORT), timeout=15)
    sock.sendall(head.encode())
    answer = b""
    try:
        while b"\r\n\r\n" not in answer:
            piece = sock.recv(4096)
            if not piece:
                break
            answer += piece
    except ConnectionError:
        pass
    sock.close()
    return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/1.1 ") else 0


# The answer comes on the head alone, as soon as its Content-Length is read
# (a client then need not send the body at all).
for method, length, want in (("GET", "1048576", (413,)), ("POST", "3221225472", (413,)),
                             ("POST", "12abc", (400,)), ("POST", "-5", (400,)), ("GET", "x", (400,))):
    s = head_status("%s /?%s&action=status HTTP/1.1\r\nHost: x\r\nContent-Length: %s\r\n\r\n" % (method, P, length))
    if s not in want:
        failures.append("%s with Content-Length %s -> %d" % (method, length, s))

# Heads: 101 header lines and a head beyond the connection's memory are
# refused, never served.
for extra in ({"X-H%d" % i: "v" for i in range(101)}, {"X-Big": "h" * (40 * 1024)}):
    try:
        s, _, _ = request("GET", P + "&action=status", headers=extra)
    except (ConnectionError, http.client.HTTPException):
        s = 0
    if s == 200 and len(extra) == 1:
        failures.append("a 40 KiB head was served")
    if s not in (200, 0, 431, 413, 400, 414) :
        failures.append("head of %d lines -> %d" % (len(extra), s))
s, _, _ = get(P + "&action=status")
if s != 200:
    failures.append("not serving after the heads: %d" % s)

finish()
