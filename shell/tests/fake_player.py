#!/usr/bin/python3
"""A stand-in for the player as the watchdog guard sees it.

It serves the player's main endpoint (<runtime folder>/<pid>.sock, the
frames of platform/ipc/kx_ipc.h) and answers every send with the number in
$KX_FAKE_DIR/answer.<pid> (1 when that file is missing). At start it writes
$KX_FAKE_DIR/started.<pid>: its arguments, and on a second line the fake
players of that folder that were running then (so a test can tell what
started before another ended). It does what
$KX_FAKE_DIR/do.<pid> says, once that file appears:
  exit N    ends with exit code N
  crash     ends by SIGSEGV
  hang      stops answering
Started by the guard in advance (ORVALIS_STANDBY=1), it waits for the
guard's word on its standard input first and ends when that input ends.
"""
import os
import select
import signal
import socket
import struct
import sys
import time

MAGIC = 0x314D584B
HEADER = struct.Struct('<IB3xIIiiII')
SEND, REPLY = 1, 3


def runtime_folder():
    base = os.environ.get('XDG_RUNTIME_DIR', '')
    if base.startswith('/'):
        return base + '/orvalis'
    return '/tmp/orvalis-%d' % os.geteuid()


def read_file(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


def running(pid):
    stat = read_file('/proc/%d/stat' % pid)
    return stat is not None and stat[stat.rindex(')') + 2] not in 'ZX'


def running_fakes(work, own):
    out = []
    for name in os.listdir(work):
        if name.startswith('started.') and name[8:].isdigit():
            pid = int(name[8:])
            if pid != own and running(pid):
                out.append(str(pid))
    return out


def main():
    if os.environ.get('ORVALIS_STANDBY') == '1' and not os.read(0, 1):
        sys.exit(0)
    work = os.environ['KX_FAKE_DIR']
    pid = os.getpid()
    folder = runtime_folder()
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = '%s/%d.sock' % (folder, pid)
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    os.chmod(path, 0o600)
    server.listen(16)
    with open('%s/started.%d.tmp' % (work, pid), 'w') as f:
        f.write(' '.join(sys.argv[1:]) + '\n' + ' '.join(running_fakes(work, pid)) + '\n')
    os.rename('%s/started.%d.tmp' % (work, pid), '%s/started.%d' % (work, pid))
    clients = {}
    hanging = False
    while True:
        todo = read_file('%s/do.%d' % (work, pid))
        if todo:
            if todo.startswith('exit'):
                sys.exit(int(todo.split()[1]))
            if todo == 'crash':
                os.kill(pid, signal.SIGSEGV)
                time.sleep(10)
            if todo == 'hang':
                hanging = True
        readable, _, _ = select.select([server] + list(clients), [], [], 0.02)
        for s in readable:
            if s is server:
                conn, _ = server.accept()
                clients[conn] = b''
                continue
            data = s.recv(4096)
            if not data:
                del clients[s]
                s.close()
                continue
            clients[s] += data
            while len(clients[s]) >= HEADER.size:
                magic, kind, seq, msg, wp, lp, dw, length = HEADER.unpack(clients[s][:HEADER.size])
                clients[s] = clients[s][HEADER.size + length:]
                if kind == SEND and not hanging:
                    answer = int(read_file('%s/answer.%d' % (work, pid)) or '1')
                    s.sendall(HEADER.pack(MAGIC, REPLY, seq, 0, 0, answer, 0, 0))


if __name__ == '__main__':
    main()
