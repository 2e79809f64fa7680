// The binary component stream ("TPF0…"): any bytes as a stream. What reads,
// writes back and reads again the same. Its text form, where every name is
// one the text form can write (an identifier, dotted for properties), reads
// back to the same text.
#include "toolkit/kx_compstream.h"

#include <cstddef>
#include <cstdint>

namespace {

bool IsIdent(const QString& s, bool dotted) {
    if (s.isEmpty()) return false;
    bool partStart = true;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (dotted && c == '.' && !partStart) {
            partStart = true;
            continue;
        }
        if (!(letter || (!partStart && digit))) return false;
        partStart = false;
    }
    return !partStart;
}

bool TextWritable(const kx::TStoredValue& v);

bool TextWritable(const std::vector<kx::TStoredProperty>& props) {
    for (const kx::TStoredProperty& p : props)
        if (!IsIdent(p.Name, true) || !TextWritable(p.Value)) return false;
    return true;
}

bool TextWritable(const kx::TStoredValue& v) {
    if (v.Type == kx::vaIdent && !IsIdent(v.Str, true)) return false;
    for (const QString& m : v.Set)
        if (!IsIdent(m, false)) return false;
    for (const kx::TStoredValue& item : v.List)
        if (!TextWritable(item)) return false;
    for (const kx::TStoredItem& item : v.Items)
        if (!TextWritable(item.Props)) return false;
    return true;
}

bool TextWritable(const kx::TStoredObject& o) {
    if (!IsIdent(o.ClassName, false) || (!o.Name.isEmpty() && !IsIdent(o.Name, false))) return false;
    if (!TextWritable(o.Props)) return false;
    for (const kx::TStoredObject& c : o.Children)
        if (!TextWritable(c)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    kx::TStoredObject o;
    try {
        o = kx::DecodeBinary(bytes);
    } catch (const kx::EReadError&) {
        return 0;
    }
    try {
        if (!kx::SameObject(kx::DecodeBinary(kx::EncodeBinary(o)), o)) __builtin_trap();
        if (TextWritable(o)) {
            const QByteArray text = kx::EncodeText(o);
            if (kx::EncodeText(kx::DecodeText(text)) != text) __builtin_trap();
        }
    } catch (const std::exception&) {
        __builtin_trap(); // what we wrote, we must read
    }
    return 0;
}
