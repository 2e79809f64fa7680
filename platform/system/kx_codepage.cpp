#include "platform/system/kx_codepage.h"

#include <map>
#include <mutex>

#include <unicode/ucnv.h>

namespace kx::sys {

namespace {

std::mutex gLock; // guards gCodePage
QByteArray gCodePage = "windows-1252";

struct TCodePageInfo {
    bool known = false;
    bool ascii = false; // bytes 0..127 are ASCII both ways
};

std::mutex gInfoLock; // guards gInfo
std::map<QByteArray, TCodePageInfo> gInfo;

TCodePageInfo Probe(const QByteArray& name) {
    TCodePageInfo info;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.constData(), &err);
    if (U_FAILURE(err) || !c) return info;
    info.known = true;
    char bytes[128];
    for (int i = 0; i < 128; ++i)
        bytes[i] = char(i);
    UChar units[256];
    const int32_t n = ucnv_toUChars(c, units, 256, bytes, 128, &err);
    info.ascii = U_SUCCESS(err) && n == 128;
    for (int i = 0; i < n && info.ascii; ++i)
        info.ascii = units[i] == UChar(i);
    ucnv_close(c);
    return info;
}

// Converters are probed once per name: opening one per call is costly.
TCodePageInfo Info(const QByteArray& name) {
    std::lock_guard g(gInfoLock);
    auto it = gInfo.find(name);
    if (it == gInfo.end()) it = gInfo.emplace(name, Probe(name)).first;
    return it->second;
}

bool Known(const QByteArray& name) {
    return Info(name).known;
}

QByteArray Effective(const QByteArray& codePage) {
    if (!codePage.isEmpty() && Known(codePage)) return codePage;
    return AnsiCodePage();
}

bool IsAscii(const char* p, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i)
        if (uchar(p[i]) >= 0x80) return false;
    return true;
}

bool IsAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

} // namespace

bool SetAnsiCodePage(const QByteArray& name) {
    if (!Known(name)) return false;
    std::lock_guard g(gLock);
    gCodePage = name;
    return true;
}

QByteArray AnsiCodePage() {
    std::lock_guard g(gLock);
    return gCodePage;
}

QString DecodeCodePage(const QByteArray& bytes, const QByteArray& codePage) {
    if (bytes.isEmpty()) return {};
    const QByteArray name = Effective(codePage);
    if (IsAscii(bytes.constData(), bytes.size()) && Info(name).ascii) return QString::fromLatin1(bytes);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.constData(), &err);
    if (U_FAILURE(err)) return QString::fromLatin1(bytes);
    QString out;
    out.resize(bytes.size() * 2 + 2);
    err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(c, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                    bytes.constData(), int32_t(bytes.size()), &err);
    ucnv_close(c);
    if (U_FAILURE(err)) return QString::fromLatin1(bytes);
    out.resize(n);
    return out;
}

QByteArray EncodeCodePage(const QString& text, const QByteArray& codePage) {
    if (text.isEmpty()) return {};
    const QByteArray name = Effective(codePage);
    if (IsAscii(text) && Info(name).ascii) return text.toLatin1();
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.constData(), &err);
    if (U_FAILURE(err)) return text.toLatin1();
    ucnv_setSubstChars(c, "?", 1, &err);
    err = U_ZERO_ERROR;
    QByteArray out;
    out.resize(text.size() * 4 + 4);
    const int32_t n =
        ucnv_fromUChars(c, out.data(), int32_t(out.size()), reinterpret_cast<const UChar*>(text.utf16()),
                        int32_t(text.size()), &err);
    ucnv_close(c);
    if (U_FAILURE(err)) return text.toLatin1();
    out.resize(n);
    return out;
}

QByteArray CodePageName(uint32_t cp) {
    switch (cp) {
    case 0:
        return {};
    case 65001:
        return "UTF-8";
    case 1200:
        return "UTF-16LE";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 54936:
        return "GB18030";
    case 10000:
        return "macintosh";
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
        return "windows-" + QByteArray::number(cp);
    default:
        break;
    }
    if (cp >= 1250 && cp <= 1258) return "windows-" + QByteArray::number(cp);
    if ((cp >= 28591 && cp <= 28599) || cp == 28603 || cp == 28605)
        return "ISO-8859-" + QByteArray::number(cp - 28590);
    return "cp" + QByteArray::number(cp);
}

QString AnsiToUnicode(const QByteArray& bytes) {
    return DecodeCodePage(bytes, {});
}
QByteArray UnicodeToAnsi(const QString& text) {
    return EncodeCodePage(text, {});
}

} // namespace kx::sys
