/*
 * Converts titles, reads and writes small attribute texts and answers simple questions on
 * encoders, outputs and priority. The functions stand alone except for the title conversion, where
 * ConvertTitleText gets its table from ConversionMap, which reads the file anew only when its path
 * or stamp has changed and keeps one table under a mutex. Data folder, custom encoder names and
 * output devices come through FoundationServices, whose callbacks may be unset, so each is tested
 * before the call and replaced by an empty result.
 */
#include "foundation/ov_utils.h"

#include "foundation/kx_filestamp.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_services.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QStringDecoder>
#include <QtCore/QXmlStreamReader>

#include <mutex>

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace kx {

// ---------------------------------------------------------------------------
// Title character conversion

namespace {

// Text of an INI file: UTF-16 or UTF-8 with a byte-order mark, UTF-8 when it
// is valid UTF-8, else the ANSI code page.
QString DecodeIniText(const QByteArray& bytes) {
    // The units after the mark are taken in the machine's own byte order. An odd last byte is
    // dropped by the division: 7 bytes give 2 characters.
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    // Stateless makes a sequence cut off at the end count as an error, so such a text also falls
    // back to the ANSI code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The QString type matters: decode() only returns a proxy, and turning it into a string runs
    // the decoder, so hasError() has its answer afterwards.
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? sys::AnsiToUnicode(bytes) : text;
}

using TConversionMap = QHash<QChar, QString>; // lower-cased character → replacement

TConversionMap ReadConversionSection(const QString& path) {
    TConversionMap map;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return map;
    const QStringList lines = DecodeIniText(file.readAll()).split(u'\n');
    bool inSection = false;
    for (QString line : lines) {
        // The value is later taken from the untrimmed line, so a carriage return left here would
        // end up in the replacement.
        if (line.endsWith(u'\r')) line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            inSection = trimmed.compare(QLatin1String("[Convert]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || trimmed.startsWith(u';')) continue;
        // Searching from position 1 reads "==x" as key "=" with value "x", and skips "=x", which
        // has no key.
        const qsizetype eq = line.indexOf(u'=', 1); // a key may itself be "="
        if (eq < 0) continue;
        QString key = line.left(eq);
        // A single character is not trimmed, so a blank can be a key. In " a = b" the key becomes
        // "a" while the value keeps its leading blank.
        if (key.size() != 1) key = key.trimmed();
        if (key.size() != 1) continue;
        const QChar k = key[0].toLower();
        const QString value = line.mid(eq + 1);
        // The first entry for a character wins, and an empty value is ignored, so a character
        // cannot be deleted this way.
        if (!value.isEmpty() && !map.contains(k)) map.insert(k, value);
    }
    return map;
}

struct TConversionCache {
    TFileVersion version;
    TConversionMap map;
};

std::mutex gConversionLock; // guards gConversion
TConversionCache gConversion;

TConversionMap ConversionMap(const QString& path) {
    // Taken before the file is read: a change made in between then shows as a different stamp on a
    // later call.
    const TFileStamp stamp = StampOf(path);
    std::lock_guard lock(gConversionLock);
    TConversionCache& c = gConversion;
    if (!c.version.Unchanged(path, stamp)) {
        c.version.Remember(path, stamp);
        c.map = stamp.exists ? ReadConversionSection(path) : TConversionMap();
    }
    // The copy is made under the lock, so the caller can use its table while another thread
    // reloads the cache.
    return c.map;
}

} // namespace

QString ConvertTitleText(const QString& text, const QString& conversionFile) {
    QString path = conversionFile;
    if (path.isEmpty()) {
        const auto services = FoundationServices();
        QString folder = services->DataFolder ? services->DataFolder() : QString();
        if (folder.isEmpty()) return text;
        if (!folder.endsWith(u'/')) folder += u'/';
        path = folder + QLatin1String("textconversion.txt");
    }
    const TConversionMap map = ConversionMap(path);
    if (map.isEmpty()) return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Both cases share one entry, and the replacement is inserted as written: "ä=ae" turns "Ä"
        // into "ae" too. Replaced text is not converted again.
        const auto it = map.constFind(c.toLower());
        if (it != map.cend())
            out += *it;
        else
            out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------
// XML items

QString MakeXMLItem(const TNameValueList& values) {
    QString out = QStringLiteral("<item ");
    for (const auto& [name, value] : values)
        out += EscapeXml(name) + u'=' + u'"' + EscapeXml(value) + QLatin1String("\" ");
    return out + QLatin1String("/>");
}

TNameValueList ParseXMLItem(const QString& text, bool* ok) {
    TNameValueList list;
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        // atEnd() also becomes true on a fault, so malformed text ends the loop.
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("item")) continue;
        for (const QXmlStreamAttribute& a : xml.attributes())
            list.append({a.qualifiedName().toString(), a.value().toString()});
    }
    if (ok) *ok = !xml.hasError();
    return list;
}

// ---------------------------------------------------------------------------

QString GetEncoderFormatName(int index) {
    static const char* const kNames[] = {"MP3", "OGG", "AAC", "AAC+", "FLAC", "OPUS", "WMA"};
    if (index >= 0 && index < 7) return QLatin1String(kNames[index]);
    // Only negative numbers get this far with index below 7; index 7 is the first custom name.
    if (index < 7) return QString();
    const auto services = FoundationServices();
    const QStringList custom = services->CustomEncoderNames ? services->CustomEncoderNames() : QStringList();
    return index - 7 < custom.size() ? custom[index - 7] : QString();
}

bool MainOutputsSilent() {
    const auto services = FoundationServices();
    const std::vector<TOutputDeviceInfo> outputs =
        services->OutputDevices ? services->OutputDevices() : std::vector<TOutputDeviceInfo>();
    auto silent = [&](size_t role) {
        if (role >= outputs.size()) return true; // no record: not used
        const TOutputDeviceInfo& o = outputs[role];
        return o.Method == -1 || (o.Method == 0 && o.DeviceIdx == 0);
    };
    return silent(0) && silent(1);
}

bool ParseMinuteList(const QString& text, std::vector<int>& values) {
    values.clear();
    const QStringList parts = text.split(u',');
    bool valid = !parts.isEmpty();
    for (const QString& part : parts) {
        bool ok = false;
        // "5, 70,x" gives 5, 70 and -1 and returns false: numbers out of range are kept as they
        // are. An empty text counts as one empty part and gives a single -1.
        int v = part.trimmed().toInt(&ok);
        if (!ok) v = -1;
        values.push_back(v);
        valid = valid && v >= 0 && v <= 59;
    }
    return valid;
}

QString JoinWithSeparator(const QString& a, const QString& b, QChar separator) {
    const QString ta = TrimText(a), tb = TrimText(b);
    if (!ta.isEmpty() && !tb.isEmpty()) return ta + u' ' + separator + u' ' + tb;
    return ta.isEmpty() ? tb : ta;
}

} // namespace kx

namespace kx {

bool ApplyProcessPriority(int priority) {
    static const int kNice[] = {19, 0, -10};
    if (priority < 0 || priority > 2) return false;
    errno = 0;
    // Lowering the nice value needs a privilege, so going back from 0 to 1 can be refused as well
    // as going to 2.
    if (setpriority(PRIO_PROCESS, 0, kNice[priority]) == 0) return true;
    AddLogEntry(QStringLiteral("The process priority could not be set: %1").arg(QString::fromLocal8Bit(strerror(errno))),
                lkSystem);
    return false;
}

} // namespace kx
