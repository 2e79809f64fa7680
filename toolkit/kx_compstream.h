#pragma once
// The component stream: the tree of one stored object (header, properties,
// child objects) and its two encodings, the binary "TPF0" stream and the
// component text format every settings file is kept in.
//
//   TStoredObject o = DecodeText(bytes);      // text  -> tree (EParserError)
//   QByteArray bin  = EncodeBinary(o);        // tree  -> "TPF0…"
//   TStoredObject p = DecodeBinary(bin);      // "TPF0…" -> tree (EReadError)
//   QByteArray txt  = EncodeText(p);          // tree  -> CR LF text
//
// Floating-point values travel as x87 80-bit extended numbers (TExtended80),
// converted by our own code, so the bytes are the same on every machine.
// Pure functions; any thread.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

// Kinds of stored values; the numbers are the type bytes of the binary form.
enum TValueType : uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

// Object header flags.
enum : uint8_t { ffInherited = 1, ffChildPos = 2, ffInline = 4 };

// A syntax error of the text form: "<error> on line <n>".
class EParserError : public std::runtime_error {
public:
    EParserError(const QString& error, int line);
    QString Error;
    int Line;
};

// A binary stream that is not a component stream or ends early.
class EReadError : public std::runtime_error {
public:
    explicit EReadError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// An x87 80-bit extended number as it is stored: 64-bit mantissa with an
// explicit integer bit, 15-bit biased exponent and the sign.
struct TExtended80 {
    uint64_t Mantissa = 0;
    uint16_t SignExponent = 0;

    static TExtended80 FromDouble(double value);
    double ToDouble() const; // rounded to the nearest double
    bool operator==(const TExtended80&) const = default;
};

struct TStoredProperty;

struct TStoredItem {
    bool HasIndex = false; // the stream held "item [n]"
    int64_t Index = 0;
    std::vector<TStoredProperty> Props;
};

struct TStoredValue {
    TValueType Type = vaNull;
    int64_t Int = 0;                // integer kinds; currency in ten-thousandths
    double Float = 0;               // vaSingle, vaDate, vaDouble
    TExtended80 Ext;                // vaExtended
    QString Str;                    // string kinds and vaIdent
    QByteArray Bytes;               // vaBinary
    QStringList Set;                // vaSet members
    std::vector<TStoredValue> List; // vaList
    std::vector<TStoredItem> Items; // vaCollection

    static TStoredValue Integer(int64_t v); // smallest integer kind that holds v
    static TStoredValue Extended(double v);
    static TStoredValue String(const QString& v);   // kind chosen by the string rule
    static TStoredValue Ident(const QString& name); // False/True/nil/Null get their own kinds
    static TStoredValue Boolean(bool v);
    static TStoredValue Kind(TValueType t);

    bool IsInteger() const { return Type == vaInt8 || Type == vaInt16 || Type == vaInt32 || Type == vaInt64; }
    bool IsString() const {
        return Type == vaString || Type == vaLString || Type == vaWString || Type == vaUTF8String;
    }
};

struct TStoredProperty {
    QString Name; // dotted path for properties of held objects
    TStoredValue Value;
};

// (defined once TStoredProperty is complete: a value holds properties)
inline TStoredValue TStoredValue::Kind(TValueType t) {
    TStoredValue r;
    r.Type = t;
    return r;
}
inline TStoredValue TStoredValue::Boolean(bool v) {
    return Kind(v ? vaTrue : vaFalse);
}

struct TStoredObject {
    uint8_t Flags = 0;
    int64_t ChildPos = 0;
    QString ClassName;
    QString Name;
    std::vector<TStoredProperty> Props;
    std::vector<TStoredObject> Children;
};

// The string kind the writers use for a text (vaString, vaLString,
// vaUTF8String or vaWString).
TValueType StringKind(const QString& s);

QByteArray EncodeBinary(const TStoredObject& object);
TStoredObject DecodeBinary(const QByteArray& bytes); // throws EReadError
QByteArray EncodeText(const TStoredObject& object);
TStoredObject DecodeText(const QByteArray& bytes); // throws EParserError

inline QByteArray ObjectTextToBinary(const QByteArray& text) {
    return EncodeBinary(DecodeText(text));
}
inline QByteArray ObjectBinaryToText(const QByteArray& binary) {
    return EncodeText(DecodeBinary(binary));
}

// A floating-point value as the text form writes it (0.250000000000000000).
QByteArray FormatStoredFloat(double value);

// Structural equality of two trees (floats compared as stored).
bool SameValue(const TStoredValue& a, const TStoredValue& b);
bool SameObject(const TStoredObject& a, const TStoredObject& b);

} // namespace kx
