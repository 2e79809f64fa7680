/*
 * Translates between the wire's texts and plain values, holding no state between calls. A query
 * goes through DecodeRemoteQuery, which splits it, decodes the pieces and fills a TRemoteParams
 * that answers lookups by name. XML data becomes a list of attribute maps, and answer lines become
 * one UTF-8 body. The upload header is read from the device's current position, which is left just
 * behind the type field for whoever reads the package next. Malformed queries and XML raise
 * ERemoteDecode, a cut-off header raises ERemoteUpload, while the colour and integer readers fall
 * back to a default.
 */
#include "broadcast/ov_remote_wire.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

namespace kx {

// ---------------------------------------------------------------- grammar

void TRemoteParams::Add(const QString& name, const QString& value) {
    FItems.emplace_back(name.toLower(), value);
}

QString TRemoteParams::Value(const QString& name) const {
    const QString key = name.toLower();
    for (const auto& [n, v] : FItems)
        if (n == key) return v; // the first occurrence counts, empty or not
    return {};
}

int TRemoteParams::Int(const QString& name, int def) const {
    bool ok = false;
    // An absent or empty value fails the conversion too, so it also ends in def.
    const int v = Value(name).toInt(&ok, 10);
    return ok ? v : def;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One piece decoded; offset: where the piece starts in the query (error
// positions count from 1 within the piece, as the decoding reports them).
QString DecodePiece(const QByteArray& piece) {
    // Bytes are gathered first and read as UTF-8 only at the end, since one character may span
    // several escapes: %C3%A9 is two bytes but one letter.
    QByteArray bytes;
    bytes.reserve(piece.size());
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            // Tested before the hexadecimal digits, and the second sign is skipped so that it
            // cannot start an escape: %%41 gives the text %41.
            if (i + 1 < piece.size() && piece[i + 1] == '%') {
                bytes += '%';
                ++i;
                continue;
            }
            if (i + 2 >= piece.size())
                throw ERemoteDecode(QStringLiteral("Error decoding URL style (%XX) encoded string at position %1")
                                        .arg(i + 1)
                                        .toStdString());
            const int hi = HexValue(piece[i + 1]), lo = HexValue(piece[i + 2]);
            if (hi < 0 || lo < 0) {
                // The offending characters are not echoed: only their position.
                throw ERemoteDecode(
                    QStringLiteral("Invalid URL encoded character at position %1").arg(i + 1).toStdString());
            }
            bytes += char(hi * 16 + lo);
            i += 2;
        } else {
            bytes += c;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // The decoding happens when the result turns into a QString, so the error flag is meaningful
    // only from here on.
    if (utf8.hasError()) throw ERemoteDecode("Invalid UTF-8 in the request");
    return text;
}

} // namespace

TRemoteParams DecodeRemoteQuery(const QByteArray& query) {
    TRemoteParams params;
    // Splitting comes before decoding, so an escaped ampersand (%26) stays part of its value.
    for (const QByteArray& piece : query.split('&')) {
        if (piece.isEmpty()) continue;
        const QString text = DecodePiece(piece);
        const qsizetype eq = text.indexOf(u'=');
        if (eq < 0) continue;
        params.Add(text.left(eq), text.mid(eq + 1));
    }
    return params;
}

QString ColorToHtml(int32_t color) {
    const uint32_t c = uint32_t(color) & 0xFFFFFF;
    // The low byte is red: 0xFF8000 gives #0080FF, and HtmlToColor swaps the outer bytes back.
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QChar(u'0'))
        .arg((c >> 8) & 0xFF, 2, 16, QChar(u'0'))
        .arg((c >> 16) & 0xFF, 2, 16, QChar(u'0'))
        .toUpper();
}

int32_t HtmlToColor(const QString& html) {
    if (html.size() != 7) return 0;
    bool ok = false;
    const uint32_t rgb = html.mid(1).toUInt(&ok, 16);
    if (!ok) return 0;
    return int32_t(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

std::vector<TRemoteRecord> ReadRemoteElements(const QString& data) { return ReadRemoteRecords(data, QString()); }

std::vector<TRemoteRecord> ReadRemoteRecords(const QString& data, const QString& name) {
    // The records stand side by side, with or without a declaration before
    // them: read them inside one root element of our own.
    QString body = data.trimmed();
    // XML allows a declaration only at the very start, so it has to go before the root is wrapped
    // around; one that is not closed leaves no records.
    if (body.startsWith(QLatin1String("<?xml"))) {
        const qsizetype end = body.indexOf(QLatin1String("?>"));
        body = end < 0 ? QString() : body.mid(end + 2);
    }
    QXmlStreamReader xml(QStringLiteral("<remote-data>") + body + QStringLiteral("</remote-data>"));
    std::vector<TRemoteRecord> records;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && (xml.name() == name || (name.isEmpty() && xml.name() != QLatin1String("remote-data")))) {
            TRemoteRecord r;
            // No attribute can have an empty name, so this key cannot collide with one.
            if (name.isEmpty()) r.emplace(QString(), xml.name().toString());
            for (const QXmlStreamAttribute& a : xml.attributes()) r.emplace(a.name().toString(), a.value().toString());
            records.push_back(std::move(r));
        }
    }
    // An error also ends the loop above, so records read before it are dropped here rather than
    // returned.
    if (xml.hasError())
        throw ERemoteDecode(QStringLiteral("Malformed data: %1").arg(xml.errorString()).toStdString());
    return records;
}

QByteArray RemoteXmlBody(const QStringList& lines) {
    QByteArray body("\xEF\xBB\xBF");
    for (const QString& l : lines) body += l.toUtf8() + "\r\n";
    return body;
}

// ---------------------------------------------------------------- upload header

namespace {

QByteArray ReadExactly(QIODevice& d, qint64 n) {
    // Nothing is allocated for bytes the body does not hold.
    if (n > d.bytesAvailable()) throw ERemoteUpload("Attempt to read past end of stream");
    QByteArray b = d.read(n);
    if (b.size() != n) throw ERemoteUpload("Attempt to read past end of stream");
    return b;
}

// No password is longer than this (bytes of UTF-16).
constexpr uint32_t kMaxUploadPasswordBytes = 64 * 1024;

} // namespace

TRemoteUploadHeader ReadRemoteUploadHeader(QIODevice& body) {
    TRemoteUploadHeader h;
    uint32_t length = 0;
    for (int i = 0;; ++i) {
        if (i == 5) throw ERemoteUpload("Invalid 7 bit integer stream encoding");
        const uint8_t b = uint8_t(ReadExactly(body, 1)[0]);
        // Seven bits a byte, lowest group first: 0x90 0x01 gives 16 + 128 = 144 bytes, that is 72
        // UTF-16 units.
        length |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) break;
    }
    if (int32_t(length) < 0 || length > kMaxUploadPasswordBytes) throw ERemoteUpload("Invalid string length");
    const QByteArray text = ReadExactly(body, qint64(length));
    QStringDecoder utf16(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    h.Password = utf16(text);
    if (utf16.hasError()) h.Password = QStringLiteral("\uFFFD"); // matches no password
    const QByteArray type = ReadExactly(body, 4);
    // Low byte first; going through uint8_t keeps a byte of 0x80 or more from spreading its sign
    // over the higher bits.
    h.Type = int32_t(uint32_t(uint8_t(type[0])) | uint32_t(uint8_t(type[1])) << 8 |
                     uint32_t(uint8_t(type[2])) << 16 | uint32_t(uint8_t(type[3])) << 24);
    return h;
}

} // namespace kx
