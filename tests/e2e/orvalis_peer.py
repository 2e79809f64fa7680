#!/usr/bin/env python3
"""A peer of the player, written with the standard library only.

To the message layer it speaks the frames documented in
platform/ipc/kx_ipc.h: a 32-byte little-endian header (magic "KXM1", kind,
sequence number, message number, wParam, lParam, dwData, payload length) and
the payload of a copy-data record; of a stream it reads what a listener
reads. Used by the tests as an outside program would use the player.

  orvalis_peer.py <endpoint> send <msg> [wParam] [lParam]   prints the result
  orvalis_peer.py <endpoint> post <msg> [wParam] [lParam]
  orvalis_peer.py <endpoint> copydata <wParam> <dwData> <file>   prints the result
  orvalis_peer.py <endpoint> raw <hex bytes>   prints "closed" or "open"
  orvalis_peer.py <endpoint> base <data folder> <position code> <file>...
        as the library program: ping, write Temp/DBTemp.m3u8, send 0x8069
  orvalis_peer.py <endpoint> pings <seconds> <pause>
        for that long, each time a new program would: connect, ping, read the
        answer, close; then wait the pause. Prints one line a ping: the
        milliseconds from the connect to the answer, or "fail <reason>"
  orvalis_peer.py - report <csv file>   prints the report lines (UTF-16)
  orvalis_peer.py - icy <url> [seconds]   listens to a stream as a listener
        does, with "Icy-MetaData: 1", and prints every StreamTitle it is sent,
        one a line, as it comes (for the given seconds, or until the stream ends)
Numbers may be given in hexadecimal ("0x806A").
"""
import os
import socket
import struct
import sys

MAGIC = 0x314D584B
HEADER = struct.Struct('<IB3xIIiiII')  # 32 bytes
SEND, POST, REPLY, COPYDATA = 1, 2, 3, 4
WM_PING = 0x806A
WM_LOAD_PLAYLIST_FILE = 0x8069
PING_ANSWER = 0x4F52564C


def runtime_folder():
    base = os.environ.get('XDG_RUNTIME_DIR', '')
    if base.startswith('/'):
        return base + '/orvalis'
    return '/tmp/orvalis-%d' % os.geteuid()


def endpoint_path(endpoint):
    return '%s/%d.sock' % (runtime_folder(), endpoint)


class Peer:
    def __init__(self, endpoint, timeout=5.0):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(endpoint_path(endpoint))
        self.seq = 0

    def close(self):
        self.sock.close()

    def _write(self, kind, seq, msg, wparam, lparam, dwdata=0, data=b''):
        self.sock.sendall(HEADER.pack(MAGIC, kind, seq, msg, wparam, lparam, dwdata, len(data)) + data)

    def _read_exact(self, n):
        out = b''
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                raise ConnectionError('closed by the player')
            out += chunk
        return out

    def _reply(self, seq):
        magic, kind, rseq, _msg, _w, result, _dw, length = HEADER.unpack(self._read_exact(HEADER.size))
        if magic != MAGIC or kind != REPLY or rseq != seq or length != 0:
            raise ValueError('unexpected reply')
        return result

    def send(self, msg, wparam=0, lparam=0):
        self.seq += 1
        self._write(SEND, self.seq, msg, wparam, lparam)
        return self._reply(self.seq)

    def post(self, msg, wparam=0, lparam=0):
        self._write(POST, 0, msg, wparam, lparam)

    def copydata(self, wparam, dwdata, data):
        self.seq += 1
        self._write(COPYDATA, self.seq, 0x004A, wparam, 0, dwdata, data)
        return self._reply(self.seq)

    def raw(self, data):
        """Writes bytes as they are; True when the player closed the connection."""
        self.sock.sendall(data)
        try:
            return self.sock.recv(1) == b''
        except socket.timeout:
            return False


def number(text):
    return int(text, 0)


def base_export(endpoint, data_folder, code, files):
    """What the library program does to hand a playlist to the player."""
    peer = Peer(endpoint)
    if peer.send(WM_PING) != PING_ANSWER:
        raise SystemExit('no ping answer')
    temp = os.path.join(data_folder, 'Temp')
    os.makedirs(temp, exist_ok=True)
    with open(os.path.join(temp, 'DBTemp.m3u8'), 'w', encoding='utf-8', newline='\r\n') as f:
        f.write('#EXTM3U\n')
        for name in files:
            f.write(name + '\n')
    peer.send(WM_LOAD_PLAYLIST_FILE, 1, (code << 16) + 1)
    peer.close()


def pings(endpoint, seconds, pause):
    import time
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            peer = Peer(endpoint)
            try:
                answer = peer.send(WM_PING)
            finally:
                peer.close()
            line = ('%.1f' % ((time.monotonic() - start) * 1000) if answer == PING_ANSWER
                    else 'fail answer %d' % answer)
        except (OSError, ValueError) as e:
            line = 'fail %s after %.1f ms' % (e.__class__.__name__, (time.monotonic() - start) * 1000)
        print(line, flush=True)
        time.sleep(pause)


def report(path):
    import csv
    with open(path, encoding='utf-16', newline='') as f:
        for row in csv.reader(f, delimiter=';'):
            print('|'.join(row))


def stream_titles(url, seconds):
    """What a listener reads: the audio in blocks of icy-metaint bytes, each
    followed by one length byte (times 16) and that much metadata; a length
    of 0 means the title has not changed."""
    import http.client
    import time
    import urllib.parse
    end = time.monotonic() + seconds
    u = urllib.parse.urlsplit(url)
    conn = http.client.HTTPConnection(u.hostname, u.port or 80, timeout=10)
    conn.request('GET', u.path or '/', headers={'Icy-MetaData': '1'})
    resp = conn.getresponse()
    if resp.status != 200:
        raise SystemExit('HTTP %d' % resp.status)
    metaint = int(resp.getheader('icy-metaint', '0'))
    if metaint <= 0:
        raise SystemExit('no icy-metaint')

    def read_exact(n):
        out = b''
        while len(out) < n:
            chunk = resp.read(n - len(out))
            if not chunk:
                raise EOFError
            out += chunk
        return out

    try:
        while time.monotonic() < end:
            read_exact(metaint)
            length = read_exact(1)[0] * 16
            if not length:
                continue
            meta = read_exact(length).rstrip(b'\0').decode('utf-8', 'replace')
            start = meta.find("StreamTitle='")
            if start < 0:
                continue
            start += len("StreamTitle='")
            stop = meta.find("';", start)
            print(meta[start:] if stop < 0 else meta[start:stop], flush=True)
    except (EOFError, OSError):  # the stream ended or stalled
        pass
    conn.close()


def main(argv):
    if len(argv) >= 3 and argv[2] == 'report':
        report(argv[3])
        return 0
    if len(argv) >= 4 and argv[2] == 'icy':
        stream_titles(argv[3], float(argv[4]) if len(argv) > 4 else 3600)
        return 0
    endpoint, verb, args = number(argv[1]), argv[2], argv[3:]
    if verb == 'base':
        base_export(endpoint, args[0], number(args[1]), args[2:])
        return 0
    if verb == 'pings':
        pings(endpoint, float(args[0]), float(args[1]))
        return 0
    peer = Peer(endpoint)
    if verb == 'send':
        nums = [number(a) for a in args] + [0, 0]
        print(peer.send(nums[0], nums[1], nums[2]))
    elif verb == 'post':
        nums = [number(a) for a in args] + [0, 0]
        peer.post(nums[0], nums[1], nums[2])
    elif verb == 'copydata':
        with open(args[2], 'rb') as f:
            print(peer.copydata(number(args[0]), number(args[1]), f.read()))
    elif verb == 'raw':
        print('closed' if peer.raw(bytes.fromhex(args[0])) else 'open')
    else:
        raise SystemExit('unknown verb ' + verb)
    peer.close()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
