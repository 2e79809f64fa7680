#pragma once
// A bug-report upload as the receiving service reads it: the stored request
// (its content type, a blank line, the body) parsed by Python's email module
// as a multipart form, the part "bugreport_zip" opened by zipfile and
// checked with testzip().
#include "tests/support/kx_testutil.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QStringList>

namespace kx::test {

struct TSentZip {
    QStringList names;
    QMap<QString, QByteArray> contents;
    bool ok = false;
};

inline TSentZip ParseUpload(const QString& file) {
    const char* script = R"PY(
import sys, email, zipfile, io, json, base64
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(b'MIME-Version: 1.0\r\n' + raw)
out = {}
for part in msg.walk():
    if part.get_param('name', header='content-disposition') == 'bugreport_zip':
        assert part.get_content_type() == 'application/octet-stream'
        z = zipfile.ZipFile(io.BytesIO(part.get_payload(decode=True)))
        assert z.testzip() is None
        out = {n: base64.b64encode(z.read(n)).decode() for n in z.namelist()}
print(json.dumps(out))
)PY";
    const auto r = RunTool("python3", {"-c", script, file});
    TSentZip z;
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    z.ok = r.exitCode == 0 && !o.isEmpty();
    for (auto it = o.begin(); it != o.end(); ++it) {
        z.names << it.key();
        z.contents[it.key()] = QByteArray::fromBase64(it.value().toString().toLatin1());
    }
    z.names.sort();
    return z;
}

} // namespace kx::test
