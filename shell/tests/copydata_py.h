#pragma once
// An independent writer of the copy-data records: Python's struct module,
// given the fields on its command line, prints the record's bytes in hex.

#include "tests/support/kx_testutil.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

namespace kx::test {

inline const char* kPyRecordWriter = R"PY(
import struct, sys
def text(s, chars):
    b = s.encode('utf-16-le', 'surrogatepass')
    assert len(b) <= 2 * chars
    return b + b'\0' * (2 * chars - len(b))
a = sys.argv[1:]
kind = a[0]
if kind == 'path':
    out = text(a[1], 1025)
elif kind == 'xfade':
    count = int(a[1])
    ints = [int(v) for v in a[2:17]]     # cue-in x3, fade-in x3, fade-out x3, cue-out x3, mix x3
    levels = [float(v) for v in a[17:20]]
    names = a[20:23]
    out = struct.pack('<i15i3f', count, *ints, *levels) + b''.join(text(n, 301) for n in names) + b'\0\0'
elif kind == 'libupdate':
    out = struct.pack('<7sxd', a[1].encode('ascii'), float(a[2])) + text(a[3], 2049) + b'\0' * 6
elif kind == 'songrequest':
    out = text(a[1], 1025) + text(a[2], 1025)
sys.stdout.write(out.hex())
)PY";

// The record's bytes as Python writes them; empty when python3 failed.
inline QByteArray PyRecord(const QStringList& args) {
    const TToolResult r = RunTool("python3", QStringList{"-c", kPyRecordWriter} + args);
    return r.exitCode == 0 ? QByteArray::fromHex(r.out) : QByteArray();
}

} // namespace kx::test
