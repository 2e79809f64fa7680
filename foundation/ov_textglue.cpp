#include "foundation/ov_textglue.h"

#include "platform/system/kx_codepage.h"
#include "toolkit/kx_datetime.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringConverter>
#include <QtCore/QStringDecoder>

namespace kx {

QString DecodeFileText(const QByteArray& bytes) {
    if (const auto enc = QStringConverter::encodingForData(bytes)) {
        QStringDecoder dec(*enc); // drops the mark by default
        return dec.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? sys::AnsiToUnicode(bytes) : text;
}

bool ParseStoredDateTime(const QString& text, double& value) {
    const QDateTime dt = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        return false;
    value = DateTimeFromQDateTime(dt);
    return true;
}

} // namespace kx
