#include "toolkit/kx_compstream.h"

#include "platform/system/kx_codepage.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace kx {

EParserError::EParserError(const QString& error, int line)
    : std::runtime_error(QStringLiteral("%1 on line %2").arg(error).arg(line).toStdString()), Error(error),
      Line(line) {}

// ---------------------------------------------------------------- extended

TExtended80 TExtended80::FromDouble(double value) {
    TExtended80 r;
    const bool negative = std::signbit(value);
    const uint16_t sign = negative ? 0x8000 : 0;
    if (value == 0) {
        r.SignExponent = sign;
        return r;
    }
    if (std::isinf(value)) {
        r.SignExponent = sign | 0x7FFF;
        r.Mantissa = 0x8000000000000000ull;
        return r;
    }
    if (std::isnan(value)) {
        r.SignExponent = sign | 0x7FFF;
        r.Mantissa = 0xC000000000000000ull;
        return r;
    }
    int e = 0;
    const double m = std::frexp(std::fabs(value), &e); // 0.5 <= m < 1, exact
    // m * 2^64 fits 64 bits with the top bit set; a double has 53, so exact.
    r.Mantissa = uint64_t(std::ldexp(m, 64));
    r.SignExponent = uint16_t(sign | uint16_t(e - 1 + 16383));
    return r;
}

double TExtended80::ToDouble() const {
    const bool negative = SignExponent & 0x8000;
    const int exponent = SignExponent & 0x7FFF;
    double v;
    if (exponent == 0x7FFF) {
        v = (Mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::quiet_NaN();
    } else if (Mantissa == 0) {
        v = 0;
    } else {
        // value = mantissa * 2^(exponent - 16383 - 63); exponent 0 is denormal.
        int exp2 = (exponent == 0 ? 1 : exponent) - 16383 - 63;
        uint64_t m = Mantissa;
        const int lz = __builtin_clzll(m);
        m <<= lz;
        exp2 -= lz;
        // Round the 64-bit mantissa to the 53 bits of a double, ties to even.
        uint64_t kept = m >> 11;
        const uint64_t rest = m & 0x7FF;
        if (rest > 0x400 || (rest == 0x400 && (kept & 1))) ++kept;
        v = std::ldexp(double(kept), exp2 + 11);
    }
    return negative ? -v : v;
}

// ---------------------------------------------------------------- values

TStoredValue TStoredValue::Integer(int64_t v) {
    TStoredValue r;
    r.Int = v;
    if (v >= -128 && v <= 127)
        r.Type = vaInt8;
    else if (v >= -32768 && v <= 32767)
        r.Type = vaInt16;
    else if (v >= INT32_MIN && v <= INT32_MAX)
        r.Type = vaInt32;
    else
        r.Type = vaInt64;
    return r;
}

TStoredValue TStoredValue::Extended(double v) {
    TStoredValue r;
    r.Type = vaExtended;
    r.Ext = TExtended80::FromDouble(v);
    return r;
}

TValueType StringKind(const QString& s) {
    const qsizetype n = s.size();
    qsizetype u = 0;
    bool high = false;
    const char16_t* p = reinterpret_cast<const char16_t*>(s.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            u += 1;
        } else {
            high = true;
            if (c < 0x800)
                u += 2;
            else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                u += 4;
                ++i;
            } else
                u += 3;
        }
    }
    if (u < 2 * n) {
        if (high) return vaUTF8String;
        return u <= 255 ? vaString : vaLString;
    }
    return vaWString;
}

TStoredValue TStoredValue::String(const QString& v) {
    TStoredValue r;
    r.Type = StringKind(v);
    r.Str = v;
    return r;
}

TStoredValue TStoredValue::Ident(const QString& name) {
    if (name.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return Kind(vaFalse);
    if (name.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return Kind(vaTrue);
    if (name.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0) return Kind(vaNil);
    if (name.compare(QLatin1String("Null"), Qt::CaseInsensitive) == 0) return Kind(vaNull);
    TStoredValue r;
    r.Type = vaIdent;
    r.Str = name;
    return r;
}

bool SameValue(const TStoredValue& a, const TStoredValue& b) {
    if (a.Type != b.Type) return false;
    switch (a.Type) {
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64:
    case vaCurrency:
        return a.Int == b.Int;
    case vaExtended:
        return a.Ext == b.Ext;
    case vaSingle:
    case vaDate:
    case vaDouble:
        return a.Float == b.Float || (std::isnan(a.Float) && std::isnan(b.Float));
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String:
    case vaIdent:
        return a.Str == b.Str;
    case vaBinary:
        return a.Bytes == b.Bytes;
    case vaSet:
        return a.Set == b.Set;
    case vaList:
        if (a.List.size() != b.List.size()) return false;
        for (size_t i = 0; i < a.List.size(); ++i)
            if (!SameValue(a.List[i], b.List[i])) return false;
        return true;
    case vaCollection:
        if (a.Items.size() != b.Items.size()) return false;
        for (size_t i = 0; i < a.Items.size(); ++i) {
            const auto &x = a.Items[i], &y = b.Items[i];
            if (x.HasIndex != y.HasIndex || (x.HasIndex && x.Index != y.Index) ||
                x.Props.size() != y.Props.size())
                return false;
            for (size_t j = 0; j < x.Props.size(); ++j)
                if (x.Props[j].Name != y.Props[j].Name || !SameValue(x.Props[j].Value, y.Props[j].Value))
                    return false;
        }
        return true;
    default:
        return true;
    }
}

bool SameObject(const TStoredObject& a, const TStoredObject& b) {
    if (a.Flags != b.Flags || a.ChildPos != b.ChildPos || a.ClassName != b.ClassName || a.Name != b.Name ||
        a.Props.size() != b.Props.size() || a.Children.size() != b.Children.size())
        return false;
    for (size_t i = 0; i < a.Props.size(); ++i)
        if (a.Props[i].Name != b.Props[i].Name || !SameValue(a.Props[i].Value, b.Props[i].Value))
            return false;
    for (size_t i = 0; i < a.Children.size(); ++i)
        if (!SameObject(a.Children[i], b.Children[i])) return false;
    return true;
}

// ---------------------------------------------------------------- binary

namespace {

class TBinWriter {
public:
    QByteArray Out;

    void Byte(uint8_t b) { Out.append(char(b)); }
    void Raw(const void* p, size_t n) { Out.append(static_cast<const char*>(p), qsizetype(n)); }
    template <class T> void Le(T v) {
        for (size_t i = 0; i < sizeof(T); ++i)
            Byte(uint8_t(uint64_t(v) >> (8 * i)));
    }
    void ShortString(const QString& s) {
        QByteArray b = s.toUtf8();
        if (b.size() > 255) b.truncate(255);
        Byte(uint8_t(b.size()));
        Out.append(b);
    }
    void Value(const TStoredValue& v);
    void Props(const std::vector<TStoredProperty>& props) {
        for (const auto& p : props) {
            ShortString(p.Name);
            Value(p.Value);
        }
        Byte(vaNull);
    }
    void Object(const TStoredObject& o) {
        // The flags byte goes first, even with no flag set, where the class
        // name's length byte would read otherwise: 0 as the end of the
        // children, 240 and more as a flags byte.
        const qsizetype classBytes = o.ClassName.size() < 80 ? o.ClassName.size() : o.ClassName.toUtf8().size();
        if (o.Flags || o.ClassName.isEmpty() || classBytes >= 0xF0) {
            Byte(uint8_t(0xF0 | o.Flags));
            if (o.Flags & ffChildPos) Value(TStoredValue::Integer(o.ChildPos));
        }
        ShortString(o.ClassName);
        ShortString(o.Name);
        Props(o.Props);
        for (const auto& c : o.Children)
            Object(c);
        Byte(vaNull);
    }
};

void TBinWriter::Value(const TStoredValue& v) {
    Byte(v.Type);
    switch (v.Type) {
    case vaInt8:
        Le<int8_t>(int8_t(v.Int));
        break;
    case vaInt16:
        Le<int16_t>(int16_t(v.Int));
        break;
    case vaInt32:
        Le<int32_t>(int32_t(v.Int));
        break;
    case vaInt64:
    case vaCurrency:
        Le<int64_t>(v.Int);
        break;
    case vaExtended:
        Le<uint64_t>(v.Ext.Mantissa);
        Le<uint16_t>(v.Ext.SignExponent);
        break;
    case vaSingle: {
        const float f = float(v.Float);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Le<uint32_t>(bits);
        break;
    }
    case vaDate:
    case vaDouble: {
        uint64_t bits;
        std::memcpy(&bits, &v.Float, 8);
        Le<uint64_t>(bits);
        break;
    }
    case vaString: {
        const QByteArray b = kx::sys::UnicodeToAnsi(v.Str);
        Byte(uint8_t(std::min<qsizetype>(b.size(), 255)));
        Out.append(b.left(255));
        break;
    }
    case vaLString: {
        const QByteArray b = kx::sys::UnicodeToAnsi(v.Str);
        Le<uint32_t>(uint32_t(b.size()));
        Out.append(b);
        break;
    }
    case vaUTF8String: {
        const QByteArray b = v.Str.toUtf8();
        Le<uint32_t>(uint32_t(b.size()));
        Out.append(b);
        break;
    }
    case vaWString: {
        Le<uint32_t>(uint32_t(v.Str.size()));
        const char16_t* p = reinterpret_cast<const char16_t*>(v.Str.utf16());
        for (qsizetype i = 0; i < v.Str.size(); ++i)
            Le<uint16_t>(uint16_t(p[i]));
        break;
    }
    case vaIdent:
        ShortString(v.Str);
        break;
    case vaBinary:
        Le<uint32_t>(uint32_t(v.Bytes.size()));
        Out.append(v.Bytes);
        break;
    case vaSet:
        for (const auto& m : v.Set)
            ShortString(m);
        Byte(0);
        break;
    case vaList:
        for (const auto& e : v.List)
            Value(e);
        Byte(vaNull);
        break;
    case vaCollection:
        for (const auto& item : v.Items) {
            if (item.HasIndex) Value(TStoredValue::Integer(item.Index));
            Byte(vaList);
            Props(item.Props);
        }
        Byte(vaNull);
        break;
    default: // vaNull, vaFalse, vaTrue, vaNil: no payload
        break;
    }
}

class TBinReader {
public:
    explicit TBinReader(const QByteArray& b)
        : P(reinterpret_cast<const uint8_t*>(b.constData())), N(size_t(b.size())) {}
    const uint8_t* P;
    size_t N;
    size_t Pos = 0;

    [[noreturn]] void Fail() { throw EReadError(QStringLiteral("Stream read error")); }
    void Need(size_t n) {
        if (N - Pos < n) Fail();
    }
    uint8_t Byte() {
        Need(1);
        return P[Pos++];
    }
    uint8_t Peek() {
        Need(1);
        return P[Pos];
    }
    template <class T> T Le() {
        Need(sizeof(T));
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= uint64_t(P[Pos + i]) << (8 * i);
        Pos += sizeof(T);
        return T(v);
    }
    QByteArray Bytes(size_t n) {
        Need(n);
        QByteArray r(reinterpret_cast<const char*>(P + Pos), qsizetype(n));
        Pos += n;
        return r;
    }
    QString ShortString() {
        const uint8_t n = Byte();
        Need(n);
        const std::string_view key(reinterpret_cast<const char*>(P + Pos), n);
        Pos += n;
        auto it = Names.find(key);
        if (it != Names.end()) return it->second;
        // Names are identifiers in UTF-8: bytes that are not would turn into
        // replacement characters, a longer name than could be written back.
        if (!QByteArrayView(key.data(), qsizetype(n)).isValidUtf8())
            throw EReadError(QStringLiteral("Invalid stream format"));
        QString name = QString::fromUtf8(key.data(), qsizetype(n));
        Names.emplace(key, name);
        return name;
    }
    // Names repeat in collections: one shared QString per distinct name.
    std::unordered_map<std::string_view, QString> Names;
    TStoredValue Value(int depth);
    std::vector<TStoredProperty> Props(int depth) {
        std::vector<TStoredProperty> props;
        while (Peek() != vaNull) {
            TStoredProperty p;
            p.Name = ShortString();
            p.Value = Value(depth);
            props.push_back(std::move(p));
        }
        ++Pos;
        return props;
    }
    TStoredObject Object(int depth) {
        if (depth > 200) throw EReadError(QStringLiteral("Stream nesting too deep"));
        TStoredObject o;
        if ((Peek() & 0xF0) == 0xF0) {
            o.Flags = Byte() & 0x0F;
            if (o.Flags & ffChildPos) {
                const TStoredValue pos = Value(depth + 1);
                if (!pos.IsInteger()) throw EReadError(QStringLiteral("Invalid stream format"));
                o.ChildPos = pos.Int;
            }
        }
        o.ClassName = ShortString();
        o.Name = ShortString();
        o.Props = Props(depth + 1);
        while (Peek() != vaNull)
            o.Children.push_back(Object(depth + 1));
        ++Pos;
        return o;
    }
};

TStoredValue TBinReader::Value(int depth) {
    if (depth > 200) throw EReadError(QStringLiteral("Stream nesting too deep"));
    TStoredValue v;
    const uint8_t t = Byte();
    if (t > vaDouble) throw EReadError(QStringLiteral("Invalid stream format"));
    v.Type = TValueType(t);
    switch (v.Type) {
    case vaInt8:
        v.Int = Le<int8_t>();
        break;
    case vaInt16:
        v.Int = Le<int16_t>();
        break;
    case vaInt32:
        v.Int = Le<int32_t>();
        break;
    case vaInt64:
    case vaCurrency:
        v.Int = Le<int64_t>();
        break;
    case vaExtended:
        v.Ext.Mantissa = Le<uint64_t>();
        v.Ext.SignExponent = Le<uint16_t>();
        break;
    case vaSingle: {
        const uint32_t bits = Le<uint32_t>();
        float f;
        std::memcpy(&f, &bits, 4);
        v.Float = f;
        break;
    }
    case vaDate:
    case vaDouble: {
        const uint64_t bits = Le<uint64_t>();
        std::memcpy(&v.Float, &bits, 8);
        break;
    }
    case vaString:
        v.Str = kx::sys::AnsiToUnicode(Bytes(Byte()));
        break;
    case vaLString:
        v.Str = kx::sys::AnsiToUnicode(Bytes(Le<uint32_t>()));
        break;
    case vaUTF8String:
        v.Str = QString::fromUtf8(Bytes(Le<uint32_t>()));
        break;
    case vaWString: {
        const uint32_t n = Le<uint32_t>();
        Need(size_t(n) * 2);
        v.Str.resize(n);
        char16_t* out = reinterpret_cast<char16_t*>(v.Str.data());
        for (uint32_t i = 0; i < n; ++i)
            out[i] = char16_t(P[Pos + 2 * i] | (P[Pos + 2 * i + 1] << 8));
        Pos += size_t(n) * 2;
        break;
    }
    case vaIdent:
        v.Str = ShortString();
        break;
    case vaBinary:
        v.Bytes = Bytes(Le<uint32_t>());
        break;
    case vaSet:
        for (;;) {
            const QString m = ShortString();
            if (m.isEmpty()) break;
            v.Set.append(m);
        }
        break;
    case vaList:
        while (Peek() != vaNull)
            v.List.push_back(Value(depth + 1));
        ++Pos;
        break;
    case vaCollection:
        while (Peek() != vaNull) {
            TStoredItem item;
            const uint8_t k = Peek();
            if (k == vaInt8 || k == vaInt16 || k == vaInt32 || k == vaInt64) {
                item.HasIndex = true;
                item.Index = Value(depth + 1).Int;
            }
            if (Byte() != vaList) throw EReadError(QStringLiteral("Invalid stream format"));
            item.Props = Props(depth + 1);
            v.Items.push_back(std::move(item));
        }
        ++Pos;
        break;
    default:
        break;
    }
    return v;
}

} // namespace

QByteArray EncodeBinary(const TStoredObject& object) {
    TBinWriter w;
    w.Out.reserve(4096);
    w.Out.append("TPF0");
    w.Object(object);
    return w.Out;
}

TStoredObject DecodeBinary(const QByteArray& bytes) {
    if (bytes.size() < 4 || std::memcmp(bytes.constData(), "TPF0", 4) != 0)
        throw EReadError(QStringLiteral("Invalid stream format"));
    TBinReader r(bytes);
    r.Pos = 4;
    return r.Object(0);
}

// ---------------------------------------------------------------- text out

QByteArray FormatStoredFloat(double value) {
    char buf[64];
    if (value == 0 || std::isnan(value) || std::isinf(value)) {
        if (std::isnan(value)) return "NAN";
        if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
        return "0.000000000000000000";
    }
    const double a = std::fabs(value);
    // Exponent notation where the fixed form cannot hold the value: from
    // 10^16 up, and below the last of the 18 decimals (which would round a
    // small non-zero value to 0 and lose it).
    if (a >= 1e16 || a < 5e-19) {
        std::snprintf(buf, sizeof buf, "%.15E", value);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.15e", value); // d.ddddddddddddddde±XX
    const char* p = buf;
    QByteArray out;
    if (*p == '-') {
        out.append('-');
        ++p;
    }
    char digits[16];
    digits[0] = p[0];
    std::memcpy(digits + 1, p + 2, 15);
    const int e = std::atoi(p + 18);
    if (e >= 16) { // rounding to 16 digits reached 10^16
        std::snprintf(buf, sizeof buf, "%.15E", value);
        return buf;
    }
    if (e < -3) {
        std::snprintf(buf, sizeof buf, "%.18f", value);
        return buf;
    }
    // value = d.ddd… × 10^e; 16 digits at positions 10^e … 10^(e-15).
    if (e >= 0) {
        out.append(digits, e + 1);
        out.append('.');
        const int frac = 15 - e; // digits left after the integer part
        out.append(digits + e + 1, frac);
        out.append(QByteArray(18 - frac, '0'));
    } else {
        out.append("0.");
        out.append(QByteArray(-e - 1, '0'));
        out.append(digits, 16);
        out.append(QByteArray(18 - (-e - 1) - 16, '0'));
    }
    return out;
}

namespace {

QByteArray ShortestSingle(float v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, qsizetype(r.ptr - buf));
}

QByteArray ShortestDouble(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, qsizetype(r.ptr - buf));
}

QByteArray FormatCurrency(int64_t c) {
    const bool neg = c < 0;
    const uint64_t a = neg ? uint64_t(0) - uint64_t(c) : uint64_t(c);
    QByteArray out = neg ? "-" : "";
    out.append(QByteArray::number(qulonglong(a / 10000)));
    uint64_t frac = a % 10000;
    if (frac) {
        QByteArray f = QByteArray::number(qulonglong(frac)).rightJustified(4, '0');
        while (f.endsWith('0'))
            f.chop(1);
        out.append('.').append(f);
    }
    return out;
}

bool IsAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

class TTextWriter {
public:
    QByteArray Out;
    bool NonAscii = false;

    void Indent(int level) { Out.append(QByteArray(level * 2, ' ')); }
    void Eol() { Out.append("\r\n"); }
    void Name(const QString& s) {
        if (!IsAscii(s)) NonAscii = true;
        Out.append(s.toUtf8());
    }
    void Int(int64_t v) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        Out.append(buf, qsizetype(r.ptr - buf));
    }
    void String(const QString& s, int level);
    void Value(const TStoredValue& v, int level);
    void Props(const std::vector<TStoredProperty>& props, int level) {
        for (const auto& p : props) {
            Indent(level);
            Name(p.Name);
            Out.append(" = ");
            Value(p.Value, level);
            Eol();
        }
    }
    void Object(const TStoredObject& o, int level) {
        Indent(level);
        if (o.Flags & ffInherited)
            Out.append("inherited ");
        else if (o.Flags & ffInline)
            Out.append("inline ");
        else
            Out.append("object ");
        if (!o.Name.isEmpty()) {
            Name(o.Name);
            Out.append(": ");
        }
        Name(o.ClassName);
        if (o.Flags & ffChildPos) {
            Out.append(" [");
            Int(o.ChildPos);
            Out.append(']');
        }
        Eol();
        Props(o.Props, level + 1);
        for (const auto& c : o.Children)
            Object(c, level + 1);
        Indent(level);
        Out.append("end");
        Eol();
    }
};

void TTextWriter::String(const QString& s, int level) {
    const qsizetype L = s.size();
    if (L == 0) {
        Out.append("''");
        return;
    }
    const char16_t* u = reinterpret_cast<const char16_t*>(s.utf16());
    auto plain = [](char16_t c) { return c >= 32 && c <= 127 && c != 39; };
    if (L > 64) {
        Eol();
        Indent(level + 1);
    }
    qsizetype k = 0, i = 0;
    while (i < L) {
        if (plain(u[i])) {
            Out.append('\'');
            qsizetype j = i;
            while (j < L && plain(u[j]) && j - k < 64)
                Out.append(char(u[j++]));
            Out.append('\'');
            i = j;
        } else {
            Out.append('#');
            Int(u[i]);
            ++i;
        }
        if (i - k >= 64 && i < L) {
            Out.append(" +");
            Eol();
            Indent(level + 1);
            k = i;
        }
    }
}

void TTextWriter::Value(const TStoredValue& v, int level) {
    switch (v.Type) {
    case vaNull:
        Out.append("Null");
        break;
    case vaNil:
        Out.append("nil");
        break;
    case vaFalse:
        Out.append("False");
        break;
    case vaTrue:
        Out.append("True");
        break;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64:
        Int(v.Int);
        break;
    case vaExtended:
        Out.append(FormatStoredFloat(v.Ext.ToDouble()));
        break;
    case vaDouble:
        Out.append(FormatStoredFloat(v.Float));
        break;
    case vaSingle:
        // infinite and undefined numbers in the one spelling the reader takes
        if (!std::isfinite(v.Float))
            Out.append(FormatStoredFloat(v.Float));
        else
            Out.append(ShortestSingle(float(v.Float))).append('s');
        break;
    case vaCurrency:
        Out.append(FormatCurrency(v.Int)).append('c');
        break;
    case vaDate:
        if (!std::isfinite(v.Float))
            Out.append(FormatStoredFloat(v.Float));
        else
            Out.append(ShortestDouble(v.Float)).append('d');
        break;
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String:
        String(v.Str, level);
        break;
    case vaIdent:
        Name(v.Str);
        break;
    case vaSet:
        Out.append('[');
        for (qsizetype i = 0; i < v.Set.size(); ++i) {
            if (i) Out.append(", ");
            Name(v.Set[i]);
        }
        Out.append(']');
        break;
    case vaList:
        Out.append('(');
        for (const auto& e : v.List) {
            Eol();
            Indent(level + 1);
            Value(e, level + 1);
        }
        Out.append(')');
        break;
    case vaCollection:
        Out.append('<');
        for (const auto& item : v.Items) {
            Eol();
            Indent(level + 1);
            Out.append("item");
            if (item.HasIndex) {
                Out.append(" [");
                Int(item.Index);
                Out.append(']');
            }
            Eol();
            Props(item.Props, level + 2);
            Indent(level + 1);
            Out.append("end");
        }
        Out.append('>');
        break;
    case vaBinary: {
        static const char hex[] = "0123456789ABCDEF";
        Out.append('{');
        const qsizetype n = v.Bytes.size();
        for (qsizetype i = 0; i < n; i += 32) {
            if (n >= 32) {
                Eol();
                Indent(level + 1);
            }
            for (qsizetype j = i; j < std::min(n, i + 32); ++j) {
                const uint8_t b = uint8_t(v.Bytes[j]);
                Out.append(hex[b >> 4]).append(hex[b & 15]);
            }
        }
        Out.append('}');
        break;
    }
    }
}

} // namespace

QByteArray EncodeText(const TStoredObject& object) {
    TTextWriter w;
    w.Out.reserve(8192);
    w.Object(object, 0);
    if (w.NonAscii) w.Out.prepend("\xEF\xBB\xBF");
    return w.Out;
}

// ---------------------------------------------------------------- text in

namespace {

enum class TTok { Eof, Ident, String, Integer, Float, Symbol };

class TParser {
public:
    explicit TParser(QString text)
        : S(std::move(text)), U(reinterpret_cast<const char16_t*>(S.utf16())), N(S.size()) {
        Next();
    }

    QString S;
    const char16_t* U;
    qsizetype N;
    qsizetype Pos = 0;
    int Line = 1;

    TTok Kind = TTok::Eof;
    int TokLine = 1;
    qsizetype TokB = 0, TokE = 0; // identifier or number text in S
    QString Text;                 // string value
    // Names repeat (every item of a collection has the same keys): one
    // shared QString per distinct name saves an allocation per property.
    std::unordered_map<std::u16string_view, QString> Names;

    QStringView Tok() const { return QStringView(U + TokB, TokE - TokB); }
    QString Intern(QStringView v) {
        const std::u16string_view key(reinterpret_cast<const char16_t*>(v.utf16()), size_t(v.size()));
        auto it = Names.find(key);
        if (it != Names.end()) return it->second;
        QString name = v.toString();
        Names.emplace(key, name);
        return name;
    }
    char16_t Sym = 0;    // punctuation
    char16_t Suffix = 0; // float suffix letter (lower case) or 0

    [[noreturn]] void Error(const QString& msg) { throw EParserError(msg, TokLine); }

    static bool IdentStart(char16_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               (c >= 0x80 && QChar(c).isLetter());
    }
    static bool IdentChar(char16_t c) {
        return IdentStart(c) || (c >= '0' && c <= '9') || (c >= 0x80 && QChar(c).isLetterOrNumber());
    }
    static bool Digit(char16_t c) { return c >= '0' && c <= '9'; }

    void SkipBlanks() {
        while (Pos < N && U[Pos] >= 1 && U[Pos] <= 32) {
            if (U[Pos] == '\n') ++Line;
            ++Pos;
        }
    }

    void Next() {
        SkipBlanks();
        TokLine = Line;
        Suffix = 0;
        Text.clear();
        if (Pos >= N || U[Pos] == 0) {
            Kind = TTok::Eof;
            return;
        }
        const char16_t c = U[Pos];
        if (IdentStart(c)) {
            const qsizetype b = Pos;
            while (Pos < N && IdentChar(U[Pos]))
                ++Pos;
            TokB = b;
            TokE = Pos;
            Kind = TTok::Ident;
        } else if (c == '\'' || c == '#') {
            ReadString();
        } else if (c == '$') {
            const qsizetype b = ++Pos;
            while (Pos < N && isxdigit(U[Pos] < 128 ? int(U[Pos]) : 0))
                ++Pos;
            if (Pos == b) Error(QStringLiteral("Invalid property value"));
            TokB = b - 1;
            TokE = Pos;
            Kind = TTok::Integer;
        } else if (c == '-' && N - Pos >= 4 && QStringView(U + Pos + 1, 3).compare(u"INF", Qt::CaseInsensitive) == 0 &&
                   (N - Pos == 4 || !IdentChar(U[Pos + 4]))) {
            TokB = Pos; // "-INF", as FormatStoredFloat writes minus infinity
            Pos += 4;
            TokE = Pos;
            Kind = TTok::Float;
        } else if (Digit(c) || c == '-') {
            const qsizetype b = Pos++;
            while (Pos < N && Digit(U[Pos]))
                ++Pos;
            Kind = TTok::Integer;
            if (Pos < N &&
                (U[Pos] == '+' || U[Pos] == '-' || U[Pos] == '.' || U[Pos] == 'E' || U[Pos] == 'e')) {
                Kind = TTok::Float;
                while (Pos < N && (Digit(U[Pos]) || U[Pos] == '+' || U[Pos] == '-' || U[Pos] == '.' ||
                                   U[Pos] == 'E' || U[Pos] == 'e'))
                    ++Pos;
            }
            TokB = b;
            TokE = Pos;
            if (Pos < N) {
                const char16_t s = U[Pos];
                if (s == 's' || s == 'S' || s == 'c' || s == 'C' || s == 'd' || s == 'D') {
                    Kind = TTok::Float;
                    Suffix = char16_t(s | 0x20);
                    ++Pos;
                }
            }
        } else {
            Kind = TTok::Symbol;
            Sym = c;
            ++Pos;
        }
    }

    void ReadString() {
        Kind = TTok::String;
        for (;;) {
            if (Pos < N && U[Pos] == '\'') {
                ++Pos;
                for (;;) {
                    if (Pos >= N || U[Pos] == '\r' || U[Pos] == '\n' || U[Pos] == 0)
                        Error(QStringLiteral("Invalid string constant"));
                    if (U[Pos] == '\'') {
                        if (Pos + 1 < N && U[Pos + 1] == '\'') {
                            Text.append(QChar(u'\''));
                            Pos += 2;
                            continue;
                        }
                        ++Pos;
                        break;
                    }
                    const qsizetype b = Pos;
                    while (Pos < N && U[Pos] != '\'' && U[Pos] != '\r' && U[Pos] != '\n' && U[Pos] != 0)
                        ++Pos;
                    Text.append(QStringView(U + b, Pos - b));
                }
            } else if (Pos < N && U[Pos] == '#') {
                ++Pos;
                uint32_t v = 0;
                const bool hex = Pos < N && U[Pos] == '$';
                if (hex) ++Pos;
                const qsizetype first = Pos;
                while (Pos < N && v <= 0xFFFF) {
                    const int d = U[Pos] < 128 ? QChar(U[Pos]).digitValue() : -1;
                    const int h =
                        (U[Pos] | 0x20) >= 'a' && (U[Pos] | 0x20) <= 'f' ? (U[Pos] | 0x20) - 'a' + 10 : -1;
                    if (d >= 0)
                        v = v * (hex ? 16 : 10) + uint32_t(d);
                    else if (hex && h >= 0)
                        v = v * 16 + uint32_t(h);
                    else
                        break;
                    ++Pos;
                }
                if (Pos == first) Error(QStringLiteral("Invalid string constant"));
                if (v > 0xFFFF) Error(QStringLiteral("Invalid string constant"));
                Text.append(QChar(char16_t(v)));
            } else {
                break;
            }
        }
    }

    bool IsSym(char16_t c) const { return Kind == TTok::Symbol && Sym == c; }
    bool IsWord(const char* w) const {
        return Kind == TTok::Ident && Tok().compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    void Expect(char16_t c) {
        if (!IsSym(c)) Error(QStringLiteral("'%1' expected").arg(QChar(c)));
        Next();
    }
    QString Ident() {
        if (Kind != TTok::Ident) Error(QStringLiteral("Identifier expected"));
        QString r = Intern(Tok());
        Next();
        return Short(std::move(r));
    }
    // A name the binary form can hold (255 UTF-8 bytes): a longer one could
    // not be written back unchanged.
    QString Short(QString name) {
        if (name.size() > 85 && name.toUtf8().size() > 255) Error(QStringLiteral("Name too long"));
        return name;
    }

    bool ObjectKeyword() const { return IsWord("object") || IsWord("inherited") || IsWord("inline"); }

    TStoredObject Object(int depth) {
        if (depth > 200) Error(QStringLiteral("Nesting too deep"));
        TStoredObject o;
        if (IsWord("inherited"))
            o.Flags |= ffInherited;
        else if (IsWord("inline"))
            o.Flags |= ffInline;
        else if (!IsWord("object"))
            Error(QStringLiteral("'object' expected"));
        Next();
        QString first = Ident();
        if (IsSym(':')) {
            Next();
            o.Name = first;
            o.ClassName = Ident();
        } else {
            o.ClassName = first;
        }
        if (IsSym('[')) {
            Next();
            if (Kind != TTok::Integer) Error(QStringLiteral("Integer expected"));
            o.ChildPos = IntegerValue();
            o.Flags |= ffChildPos;
            Next();
            Expect(']');
        }
        while (!IsWord("end") && !ObjectKeyword()) {
            if (Kind == TTok::Eof) Error(QStringLiteral("'end' expected"));
            o.Props.push_back(Property(depth));
        }
        while (!IsWord("end")) {
            if (!ObjectKeyword()) Error(QStringLiteral("'end' expected"));
            o.Children.push_back(Object(depth + 1));
        }
        Next();
        return o;
    }

    TStoredProperty Property(int depth) {
        TStoredProperty p;
        p.Name = Ident();
        while (IsSym('.')) {
            Next();
            p.Name = Short(p.Name + QLatin1Char('.') + Ident());
        }
        Expect('=');
        p.Value = Value(depth);
        return p;
    }

    int64_t IntegerValue() {
        bool ok = false;
        int64_t v = 0;
        const QStringView t = Tok();
        if (t.startsWith(QLatin1Char('$'))) {
            const quint64 u = t.mid(1).toULongLong(&ok, 16);
            v = int64_t(u);
        } else {
            v = t.toLongLong(&ok, 10);
        }
        if (!ok) Error(QStringLiteral("Invalid integer value"));
        return v;
    }

    TStoredValue FloatValue() {
        // Number tokens are short ASCII: convert on the stack.
        const QStringView tok = Tok();
        char buf[128];
        if (tok.size() >= qsizetype(sizeof buf)) Error(QStringLiteral("Invalid property value"));
        for (qsizetype i = 0; i < tok.size(); ++i)
            buf[i] = char(tok[i].unicode());
        const QByteArray t = QByteArray::fromRawData(buf, tok.size());
        double d = 0;
        auto r = std::from_chars(t.constData(), t.constData() + t.size(), d);
        if (r.ec != std::errc() || r.ptr != t.constData() + t.size())
            Error(QStringLiteral("Invalid property value"));
        TStoredValue v;
        switch (Suffix) {
        case 's':
            v.Type = vaSingle;
            v.Float = float(d);
            break;
        case 'c':
            v.Type = vaCurrency;
            v.Int = CurrencyOf(t, d);
            break;
        case 'd':
            v.Type = vaDate;
            v.Float = d;
            break;
        default:
            v = TStoredValue::Extended(d);
        }
        return v;
    }

    // Exact for plain decimals within the currency's range
    // ("-922337203685477.5807"); through the double otherwise (exponents,
    // values beyond the range, which end at its limits).
    static int64_t CurrencyOf(const QByteArray& t, double d) {
        const auto viaDouble = [d] {
            const double scaled = d * 10000.0;
            if (std::isnan(scaled)) return int64_t(0);
            if (scaled >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
            if (scaled <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
            return int64_t(std::llround(scaled));
        };
        if (t.contains('e') || t.contains('E')) return viaDouble();
        const bool neg = t.startsWith('-');
        const qsizetype dot = t.indexOf('.');
        const QByteArray whole = t.mid(neg ? 1 : 0, dot < 0 ? -1 : dot - (neg ? 1 : 0));
        const QByteArray frac = dot < 0 ? QByteArray() : t.mid(dot + 1);
        if (whole.size() > 15) return viaDouble();
        __int128 v = 0;
        for (const char c : whole)
            v = v * 10 + (c - '0');
        for (const char c : frac.left(4).leftJustified(4, '0'))
            v = v * 10 + (c - '0');
        if (frac.size() > 4 && frac[4] >= '5') ++v;
        if (neg) v = -v;
        if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min()) return viaDouble();
        return int64_t(v);
    }

    TStoredValue Value(int depth) {
        if (depth > 200) Error(QStringLiteral("Nesting too deep"));
        TStoredValue v;
        switch (Kind) {
        case TTok::Ident: {
            // "INF" and "NAN" are the numbers FormatStoredFloat writes for
            // infinity and an undefined value
            if (IsWord("INF") || IsWord("NAN")) {
                v = FloatValue();
                Next();
                return v;
            }
            QString name = Short(Intern(Tok()));
            Next();
            while (IsSym('.')) {
                Next();
                name = Short(name + QLatin1Char('.') + Ident());
            }
            return TStoredValue::Ident(name);
        }
        case TTok::String: {
            QString s = Text;
            Next();
            while (IsSym('+')) {
                Next();
                if (Kind != TTok::String) Error(QStringLiteral("Invalid string constant"));
                s += Text;
                Next();
            }
            return TStoredValue::String(s);
        }
        case TTok::Integer:
            v = TStoredValue::Integer(IntegerValue());
            Next();
            return v;
        case TTok::Float:
            v = FloatValue();
            Next();
            return v;
        case TTok::Symbol:
            break;
        case TTok::Eof:
            Error(QStringLiteral("Invalid property value"));
        }
        const char16_t c = Sym;
        if (c == '(') {
            Next();
            v.Type = vaList;
            while (!IsSym(')')) {
                if (Kind == TTok::Eof) Error(QStringLiteral("')' expected"));
                v.List.push_back(Value(depth + 1));
            }
            Next();
            return v;
        }
        if (c == '<') {
            Next();
            v.Type = vaCollection;
            while (!IsSym('>')) {
                if (!IsWord("item")) Error(QStringLiteral("'item' expected"));
                Next();
                TStoredItem item;
                if (IsSym('[')) {
                    Next();
                    if (Kind != TTok::Integer) Error(QStringLiteral("Integer expected"));
                    item.HasIndex = true;
                    item.Index = IntegerValue();
                    Next();
                    Expect(']');
                }
                while (!IsWord("end")) {
                    if (Kind == TTok::Eof) Error(QStringLiteral("'end' expected"));
                    item.Props.push_back(Property(depth + 1));
                }
                Next();
                v.Items.push_back(std::move(item));
            }
            Next();
            return v;
        }
        if (c == '[') {
            Next();
            v.Type = vaSet;
            if (!IsSym(']')) {
                for (;;) {
                    if (Kind == TTok::Ident || Kind == TTok::Integer || Kind == TTok::Float ||
                        Kind == TTok::String)
                        v.Set.append(Short(Kind == TTok::String ? Text : Intern(Tok())));
                    else
                        Error(QStringLiteral("Invalid property value"));
                    Next();
                    if (IsSym(']')) break;
                    Expect(',');
                }
            }
            Next();
            return v;
        }
        if (c == '{') {
            // Hexadecimal digits, blanks and line breaks allowed between them.
            v.Type = vaBinary;
            QByteArray hex;
            while (Pos < N && U[Pos] != '}') {
                const char16_t h = U[Pos];
                if (h == '\n') ++Line;
                if (h >= 1 && h <= 32) {
                    ++Pos;
                    continue;
                }
                if (h >= 128 || !isxdigit(int(h))) {
                    TokLine = Line;
                    Error(QStringLiteral("Invalid binary value"));
                }
                hex.append(char(h));
                ++Pos;
            }
            if (Pos >= N || hex.size() % 2) {
                TokLine = Line;
                Error(QStringLiteral("Invalid binary value"));
            }
            ++Pos;
            v.Bytes = QByteArray::fromHex(hex);
            Next();
            return v;
        }
        Error(QStringLiteral("Invalid property value"));
    }
};

} // namespace

TStoredObject DecodeText(const QByteArray& bytes) {
    QString text;
    const uchar* b = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        throw EParserError(QStringLiteral("ANSI or UTF8 encoding expected"), 1);
    // A line longer than the reader's 4096-byte buffer is refused.
    {
        int line = 1;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= bytes.size(); ++i) {
            if (i == bytes.size() || b[i] == '\n') {
                qsizetype len = i - start;
                if (len > 0 && b[i - 1] == '\r') --len;
                if (len > 4096) throw EParserError(QStringLiteral("Line too long"), line);
                ++line;
                start = i + 1;
            }
        }
    }
    bool ascii = true;
    for (qsizetype i = 0; i < bytes.size() && ascii; ++i)
        ascii = b[i] < 0x80;
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    else if (ascii) // what our writer produces: no conversion needed
        text = QString::fromLatin1(bytes);
    else
        text = kx::sys::AnsiToUnicode(bytes);
    TParser p(std::move(text));
    return p.Object(0);
}

} // namespace kx
