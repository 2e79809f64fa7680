/*
 * Collects text helpers: rounding and date conversion, durations as text, escaping for XML and
 * URLs, two ways of comparing strings, random values, copying into fixed-size buffers, and
 * decoding of raw bytes. What lasts between calls is the set of duration words, which belongs to
 * the main thread, one collator per thread, and the random engine and the cached version text,
 * each behind its own mutex. The duration words must be set before MinutesToDurationText can name
 * its units.
 */
#include "toolkit/kx_text.h"

#include "platform/system/kx_codepage.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kx {

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. floor keeps this right below zero
// too, where -2.5 splits into -3 and 0.5 and, -3 being odd, gives -2.
int64_t RoundHalfEven(double value) {
    const double fl = std::floor(value);
    const double diff = value - fl;
    if (diff > 0.5) return int64_t(fl) + 1;
    if (diff < 0.5) return int64_t(fl);
    const int64_t f = int64_t(fl);
    return (f % 2 == 0) ? f : f + 1;
}

TDateTime DaysFromQDateTime(const QDateTime& local) {
    return DateTimeFromQDateTime(local.toLocalTime());
}

QDateTime QDateTimeFromDays(TDateTime value) {
    return QDateTimeFromDateTime(value, Qt::LocalTime);
}

namespace {
QString Two(int64_t v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}
// A sign in front of the text of the magnitude: durations before a mark.
QString Signed(int64_t ms, QString (*format)(int64_t)) {
    return ms < 0 ? QStringLiteral("-") + format(-ms) : format(ms);
}
} // namespace

QString MsToMinSec(int64_t ms) {
    // Exactly zero shows dashes; 1 ms already shows 00:00.
    if (ms == 0) return QStringLiteral("\u2013\u2013:\u2013\u2013");
    // Minutes are not wrapped into hours: 3725000 ms gives 62:05.
    return Signed(ms, [](int64_t v) { return Two(v / 60000) + u':' + Two(v / 1000 % 60); });
}

QString MsToHourMinSec(int64_t ms) {
    return Signed(ms, [](int64_t v) {
        return QString::number(v / 3600000) + u':' + Two(v / 60000 % 60) + u':' + Two(v / 1000 % 60);
    });
}

QString MsToDayHourMinSec(int64_t ms) {
    return Signed(ms, [](int64_t v) {
        return QString::number(v / int64_t(kMsPerDay)) + QStringLiteral("d ") +
               QString::number(v / 3600000 % 24) + u':' + Two(v / 60000 % 60) + u':' + Two(v / 1000 % 60);
    });
}

QString MsToMinSecTenths(int64_t ms) {
    return Signed(ms, [](int64_t v) {
        // Tenths are cut, not rounded: 65987 ms gives 01:05.9.
        return Two(v / 60000) + u':' + Two(v / 1000 % 60) + u'.' + QString::number(v % 1000 / 100);
    });
}

// Reads at most two characters after the first colon: "3:45" gives 225. Unreadable minutes count
// as 0, and text without a colon gives the default.
int MinSecToSeconds(const QString& text, int defaultSeconds) {
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) return defaultSeconds;
    bool ok = false;
    int minutes = text.left(colon).trimmed().toInt(&ok);
    if (!ok) minutes = 0;
    int seconds = text.mid(colon + 1, 2).toInt(&ok);
    if (!ok) seconds = defaultSeconds;
    return minutes * 60 + seconds;
}

QString FormatIsoDateTime(TDateTime value) {
    return QDateTimeFromDays(value).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool TryParseIsoDateTime(const QString& text, TDateTime& value) {
    // The time is optional, and so are its seconds: 7:08 is read as 07:08:00. The pattern checks
    // only the layout of the digits; QDate and QTime then refuse values such as 30 February or
    // 25:00.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,4})-(\d{1,2})-(\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return false;
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        time =
            QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        if (!time.isValid()) return false;
    }
    // Written only on success, so a failed parse leaves the caller's value alone.
    value = DaysFromQDateTime(QDateTime(date, time));
    return true;
}

namespace {
struct TDurationWords {
    QString day, hour, minute;
};
TDurationWords& DurationWords() {
    static TDurationWords words; // main thread only
    return words;
}
} // namespace

void SetDurationUnitWords(const QString& day, const QString& hour, const QString& minute) {
    DurationWords() = {day, hour, minute};
}

// Gives an empty text below one hour. From there, units that are zero are left out: 1501 minutes
// become 1 day, 1 hour and 1 minute, while 1441 skip the hour.
QString MinutesToDurationText(int minutes) {
    const TDurationWords& w = DurationWords();
    QString s;
    int rest = minutes;
    if (rest >= 1440) {
        s += QStringLiteral("%1 %2 ").arg(rest / 1440).arg(w.day);
        rest %= 1440;
    }
    if (rest >= 60) {
        s += QStringLiteral("%1 %2 ").arg(rest / 60).arg(w.hour);
        rest %= 60;
    }
    if (s.isEmpty()) return {};
    if (rest != 0) s += QStringLiteral("%1 %2 ").arg(rest).arg(w.minute);
    return u'(' + s.trimmed() + u')';
}

const TIntervalPreset kIntervalPresets[10] = {
    {"1 hour", 60},    {"3 hours", 180},   {"6 hours", 360}, {"12 hours", 720}, {"24 hours", 1440},
    {"36 hours", 2160}, {"2 days", 2880}, {"3 days", 4320}, {"5 days", 7200},  {"1 week", 10080}};

void MinutesToDurationLabel(const QSpinBox* upDown, QLabel* label) {
    const QString text = MinutesToDurationText(upDown->value());
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QString EscapeXml(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'&':
            out += QLatin1StringView("&amp;");
            continue;
        case u'<':
            out += QLatin1StringView("&lt;");
            continue;
        case u'>':
            out += QLatin1StringView("&gt;");
            continue;
        case u'"':
            out += QLatin1StringView("&quot;");
            continue;
        case u'\'':
            out += QLatin1StringView("&#39;");
            continue;
        // Line breaks become character references, because an XML parser would turn a raw CR into
        // LF, and either into a space inside an attribute.
        case u'\r':
            out += QLatin1StringView("&#13;");
            continue;
        case u'\n':
            out += QLatin1StringView("&#10;");
            continue;
        default:
            break;
        }
        // Characters beyond U+FFFF come as two units and must be copied together; the inner ++i
        // steps over the second.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
                out += text[i];
                out += text[++i];
            }
            continue; // a lone high surrogate is dropped
        }
        // Lets through the characters XML 1.0 allows. Other control characters, lone low
        // surrogates, U+FFFE and U+FFFF are dropped without a replacement.
        if (c == u'\t' || (c >= 32 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)) out += text[i];
    }
    return out;
}

QByteArray UrlEncode(const QByteArray& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // strchr also finds the string's closing zero, so a zero byte is excluded by hand and
        // comes out as %00.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("!$'()*-.@_", c) != nullptr)) {
            out += char(c);
        } else if (c == ' ') {
            // Form encoding: a space becomes a plus, so a real plus must be escaped and becomes
            // %2B.
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Compares runs of digits by value and other characters without regard to case, so track9 comes
// before track10. The result is -1, 0 or 1, and two texts that differ only in case give 0.
int CompareNatural(QStringView a, QStringView b) {
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    int zerosTie = 0; // "01" after "1" when all else is equal
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype zi = i, zj = j;
            while (zi < a.size() && a[zi] == u'0')
                ++zi;
            while (zj < b.size() && b[zj] == u'0')
                ++zj;
            qsizetype ei = zi, ej = zj;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare digit by digit. No number is built, so long runs cannot overflow.
            if (ei - zi != ej - zj) return ei - zi < ej - zj ? -1 : 1;
            for (qsizetype k = 0; k < ei - zi; ++k)
                if (a[zi + k] != b[zj + k]) return a[zi + k] < b[zj + k] ? -1 : 1;
            // Only the first difference in leading zeros counts, and only if nothing later
            // decides.
            if (zerosTie == 0 && (zi - i) != (zj - j)) zerosTie = (zi - i) < (zj - j) ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Equal characters (most of two paths of one folder) and plain
        // ASCII letters need no table.
        const char16_t ua = a[i].unicode(), ub = b[j].unicode();
        if (ua != ub) {
            const char16_t ca = ua < 128 ? (ua >= u'A' && ua <= u'Z' ? char16_t(ua + 32) : ua)
                                         : a[i].toCaseFolded().unicode();
            const char16_t cb = ub < 128 ? (ub >= u'A' && ub <= u'Z' ? char16_t(ub + 32) : ub)
                                         : b[j].toCaseFolded().unicode();
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return zerosTie;
}

int CompareTextLinguistic(const QString& a, const QString& b) {
    // A collator is not safe to share between threads: one per thread.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        // The locale is read when a thread first compares; a later change does not reach its
        // collator.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(
            icu::Collator::createInstance(icu::Locale(QLocale().name().toLatin1().constData()), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        // Primary strength compares base letters: in most languages case and accents make no
        // difference, and such texts give 0.
        c->setStrength(icu::Collator::PRIMARY);
        return c;
    }();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r =
            collator->compare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                              reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), status);
        if (U_SUCCESS(status)) return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // Reached when ICU gave no collator or the comparison failed; lower-casing both sides keeps
    // case from counting here too.
    const int r = QString::localeAwareCompare(a.toLower(), b.toLower());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

namespace {
std::mutex gRandomLock; // guards RandomEngine()
std::mt19937_64& RandomEngine() {
    static std::mt19937_64 engine{QRandomGenerator::system()->generate64()};
    return engine;
}
} // namespace

// Gives 0 to range - 1. An empty or negative range gives 0 at once, since the distribution needs
// an upper bound not below the lower.
int RandomInt(int range) {
    if (range <= 0) return 0;
    std::lock_guard lock(gRandomLock);
    return std::uniform_int_distribution<int>(0, range - 1)(RandomEngine());
}

// The same seed makes the following draws repeat, as long as no other thread draws in between.
void SeedRandom(uint64_t seed) {
    std::lock_guard lock(gRandomLock);
    RandomEngine().seed(seed);
}

QString RandomLetters(int count) {
    QString s;
    s.reserve(count);
    for (int i = 0; i < count; ++i)
        s += QChar(u'A' + RandomInt(25));
    return s;
}

// Fisher-Yates from the end: each position swaps with one at or before it, itself included, which
// makes all orders equally likely.
void ShuffleStrings(QStringList& list) {
    for (qsizetype i = list.size() - 1; i >= 1; --i)
        list.swapItemsAt(i, qsizetype(RandomInt(int(i + 1))));
}

void StrToAnsiBuf(const QString& text, char* buf, int n) {
    const QByteArray bytes = sys::UnicodeToAnsi(text);
    // The buffer must hold n + 1 bytes. With n = 4, "abc" writes three bytes and a zero.
    const int copied = int(std::min<qsizetype>(bytes.size(), n + 1));
    std::memcpy(buf, bytes.constData(), size_t(copied));
    if (copied < n + 1) buf[copied] = 0;
}

void StrToWideBuf(const QString& text, char16_t* buf, int n) {
    // Here n counts UTF-16 units, and the buffer must hold n + 1 of them.
    const int copied = int(std::min<qsizetype>(text.size(), n + 1));
    std::memcpy(buf, text.utf16(), size_t(copied) * sizeof(char16_t));
    if (copied < n + 1) buf[copied] = 0;
}

QString GetFileVersionText(const QString& fileName) {
    static std::mutex lock;
    static QString cached;
    std::lock_guard guard(lock);
    if (!cached.isEmpty()) return cached;
    QString version = QCoreApplication::applicationVersion();
    // A program that names no version of its own reports the suite's.
    if (version.isEmpty()) version = QStringLiteral(KX_VERSION_TEXT);
    const QStringList parts = version.split(u'.');
    int numbers[4] = {0, 0, 0, 0};
    bool any = false;
    // Stops at the first part that is no number; the places from there on stay 0, so "4.7.x" gives
    // 4.7.0.0.
    for (int k = 0; k < 4 && k < parts.size(); ++k) {
        bool ok = false;
        const int v = parts[k].toInt(&ok);
        if (!ok) break;
        numbers[k] = v;
        any = true;
    }
    // Nothing is cached here, so a later call tries again.
    if (!any) return {};
    cached = QStringLiteral("%1.%2.%3.%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]);
    return cached;
}

QString DecodeTextBytes(const QByteArray& bytes) {
    // A byte order mark decides and is cut off. Without one, strict UTF-8 is tried before the ANSI
    // code page, because non-ASCII text in such a code page is seldom valid UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                        : QStringConverter::Utf16BE);
        return dec.decode(bytes.mid(2));
    }
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // bytes.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return sys::AnsiToUnicode(bytes);
}

} // namespace kx
