// The remote control's wire readers on any bytes: the query decoder, the
// XML records of a set action and the upload header.
#include "broadcast/ov_remote_wire.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const kx::TRemoteParams p = kx::DecodeRemoteQuery(bytes);
        (void)p.Int(QStringLiteral("pos"), -1);
        (void)p.Value(QStringLiteral("pass"));
    } catch (const kx::ERemoteDecode&) {
    }
    try {
        const QString text = QString::fromUtf8(bytes);
        (void)kx::ReadRemoteRecords(text, QStringLiteral("Encoder"));
        for (const auto& r : kx::ReadRemoteElements(text))
            if (r.count(QString()) == 0) __builtin_trap(); // every element carries its name
    } catch (const kx::ERemoteDecode&) {
    }
    QBuffer body;
    body.setData(bytes);
    body.open(QIODevice::ReadOnly);
    try {
        (void)kx::ReadRemoteUploadHeader(body);
    } catch (const kx::ERemoteUpload&) {
    }
    (void)kx::HtmlToColor(QString::fromLatin1(bytes.left(16)));
    return 0;
}
