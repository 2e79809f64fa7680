#pragma once
// What travels on the remote control's wire, apart from the program: the
// query grammar (DecodeRemoteQuery), the records of a set action's XML text,
// the XML answer body and the colour texts. Any thread; Qt Core only.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kx {

// ---- Request grammar

// A decoding error of the query: the text is the answer (status 500).
class ERemoteDecode : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parameters of one request: names matched without regard to case, the
// first occurrence counts, empty values count as not given.
class TRemoteParams {
public:
    void Add(const QString& name, const QString& value);
    // The value, empty when not given.
    QString Value(const QString& name) const;
    bool Has(const QString& name) const { return !Value(name).isEmpty(); }
    // A decimal integer, or def when not given or not a number.
    int Int(const QString& name, int def) const;

private:
    std::vector<std::pair<QString, QString>> FItems; // lower-cased name, value
};

// Splits at '&', URL-decodes every piece as a whole ("+" a blank, "%%" a
// percent sign, "%XX" a byte; bytes read as UTF-8) and reads it as
// name=value at its first '='. Throws ERemoteDecode on a malformed escape.
TRemoteParams DecodeRemoteQuery(const QByteArray& query);

// ---- Answers

// Lines saved as the XML body: byte-order mark, UTF-8, CR LF after every
// line.
QByteArray RemoteXmlBody(const QStringList& lines);
inline const char* kRemoteXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The records of a set action's data: the attributes of every start tag
// named name (end tags are no records), read whole before anything is
// applied. Throws ERemoteDecode when the text is not well-formed XML.
using TRemoteRecord = std::map<QString, QString>;
std::vector<TRemoteRecord> ReadRemoteRecords(const QString& data, const QString& name);

// Every element of a settings text in text order, its name under the key
// "" of the record.
std::vector<TRemoteRecord> ReadRemoteElements(const QString& data);

// Colours on the wire: "#RRGGBB" from the low 24 bits (stored blue, green,
// red); a text that is not "#" and six hexadecimal digits reads as 0.
QString ColorToHtml(int32_t color);
int32_t HtmlToColor(const QString& html);

// What getencoder shows for a stored password; setencoder given it keeps
// the stored one.
inline const char* kRemotePasswordMask = "********";

// ---- Upload header

class ERemoteUpload : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TRemoteUploadHeader {
    QString Password;
    int32_t Type = 0;
};

// Reads the header from the device's position; throws ERemoteUpload with
// "Invalid 7 bit integer stream encoding", "Invalid string length" or
// "Attempt to read past end of stream".
TRemoteUploadHeader ReadRemoteUploadHeader(QIODevice& body);

} // namespace kx
