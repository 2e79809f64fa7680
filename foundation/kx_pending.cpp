/*
 * Holds the small helpers other code builds on: day-number dates, recognition of playlist item
 * texts, path and text conversion, random numbers, and the replaceable set of foundation services.
 * Most of them are plain functions of their arguments. The random engine and the services slot are
 * shared state, each reached under its own mutex. GetStationNow draws on two groups, adding the
 * offset supplied by the current services to the local clock.
 */
#include "foundation/kx_pending.h"

#include "toolkit/kx_clock.h"

#include <QtCore/QDir>
#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>

namespace kx {

namespace {
const QDate kDayZero(1899, 12, 30);
constexpr int64_t kMsPerDay = 86400000;
} // namespace

// The whole part counts days from 30 December 1899 and the fraction is the time of day, taken
// without its sign: -1.25 is 29 December 1899, 06:00.
QDateTime DateTimeToQDateTime(TDateTime dt) {
    // Before day zero the fraction still counts forward from midnight.
    const double whole = std::trunc(dt);
    int64_t ms = std::llround(std::fabs(dt - whole) * double(kMsPerDay));
    int64_t days = int64_t(whole);
    // Rounding can reach a full day, which QTime cannot hold: 1.9999999999 rounds to 86400000 ms
    // and becomes day 2 at 00:00.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        days += dt < 0 ? -1 : 1;
    }
    return QDateTime(kDayZero.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

TDateTime QDateTimeToDateTime(const QDateTime& q) {
    const double days = double(kDayZero.daysTo(q.date()));
    const double frac = double(q.time().msecsSinceStartOfDay()) / double(kMsPerDay);
    // Mirrors the sign rule above: 29 December 1899, 06:00 is day -1 with fraction 0.25 and gives
    // -1.25, not -0.75. The date and time are taken as they stand, whatever the time zone of q.
    return days < 0 ? days - frac : days + frac;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
    return QDateTimeToDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC));
}

// ---------------------------------------------------------------------------

bool IsURL(const QString& entry) {
    for (const char* scheme : {"http://", "ftp://", "mms://", "https://"})
        if (entry.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
    return false;
}

// Returns 1 or 2 for the two line inputs and 0 for anything else. Only the start of the name is
// compared, so text may follow it.
int LineInIndex(const QString& entry) {
    const QString name = ExtractFileName(entry);
    if (name.startsWith(QLatin1String("line.in"), Qt::CaseInsensitive)) return 1;
    if (name.startsWith(QLatin1String("line2.in"), Qt::CaseInsensitive)) return 2;
    return 0;
}

bool IsLineInEntry(const QString& entry) {
    return LineInIndex(entry) > 0;
}

bool IsPauseEntry(const QString& entry) {
    // The whole text is tested as well as the file name, because a slash later in the item would
    // make ExtractFileName cut the "pause " off.
    return entry.startsWith(QLatin1String("pause "), Qt::CaseInsensitive) ||
           ExtractFileName(entry).startsWith(QLatin1String("pause "), Qt::CaseInsensitive);
}

bool IsTeaserEntry(const QString& entry) {
    return entry.startsWith(QLatin1String("teaser="), Qt::CaseInsensitive);
}
bool IsDtmfEntry(const QString& entry) {
    return entry.startsWith(QLatin1String("dtmf="), Qt::CaseInsensitive);
}
bool IsTtsEntry(const QString& entry) {
    return entry.startsWith(QLatin1String("tts="), Qt::CaseInsensitive);
}
bool IsSayTimeEntry(const QString& entry) {
    return entry.startsWith(QLatin1String("saytime="), Qt::CaseInsensitive);
}

namespace {
bool IsUpperHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}
} // namespace

// The options are a star and one or two upper-case hex digits at the very end: "news*A" and
// "news*1F" have them, "news*1f" does not.
bool HasTrackListOptions(const QString& entry) {
    const qsizetype n = entry.size();
    if (n >= 2 && entry[n - 2] == u'*' && IsUpperHexDigit(entry[n - 1])) return true;
    return n >= 3 && entry[n - 3] == u'*' && IsUpperHexDigit(entry[n - 2]) && IsUpperHexDigit(entry[n - 1]);
}

QString StripTrackListOptions(const QString& entry) {
    const qsizetype star = entry.lastIndexOf(u'*');
    // The last star counts only with at most two characters after it: "news*1F" gives "news",
    // while "a*b.mp3" comes back whole.
    return star >= 0 && star >= entry.size() - 3 ? entry.left(star) : entry;
}

// Guesses artist and title from a file name. A URL is returned whole as the artist, and so is a
// name without a separator, less its extension; the title is then empty.
void SplitArtistTitle(const QString& fileName, QString& artist, QString& title) {
    if (IsURL(fileName)) {
        artist = fileName;
        title.clear();
        return;
    }
    QString name = ExtractFileName(fileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    // Separators with blanks around them first, so a hyphen inside a name
    // ("Jay-Z – Song") does not split it.
    static const QString seps[] = {" - ",
                                   "_-_",
                                   QStringLiteral(" \u2013 "),
                                   " _ ",
                                   "-",
                                   "_ ",
                                   " _",
                                   "_",
                                   QStringLiteral(" \u2013"),
                                   QStringLiteral("\u2013 "),
                                   QStringLiteral("\u2013")};
    artist = name;
    title.clear();
    // The order of the table decides, not the position in the name: "A_B - C.mp3" splits at " - "
    // into "A B" and "C", although the underscore comes earlier.
    for (const QString& sep : seps) {
        const qsizetype at = name.indexOf(sep);
        if (at >= 0) {
            artist = name.left(at);
            title = name.mid(at + sep.size());
            break;
        }
    }
    for (QString* s : {&artist, &title}) {
        s->replace(QLatin1String("%20"), QLatin1String(" ")).replace(u'_', u' ');
        // Each pass halves a run of blanks, so two passes bring up to four down to one. This
        // follows the "%20" and underscore replacements so that the blanks they make are merged
        // too.
        s->replace(QLatin1String("  "), QLatin1String(" ")).replace(QLatin1String("  "), QLatin1String(" "));
        *s = s->trimmed();
    }
}

// ---------------------------------------------------------------------------

QString ExtractFileName(const QString& path) {
    // Both slash kinds count on every platform. With neither present sep is -1, and mid(0) returns
    // the whole text.
    const qsizetype sep = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(sep + 1);
}

QString ExtractFileDir(const QString& path) {
    const qsizetype sep = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return sep < 0 ? QString() : path.left(sep);
}

QString ExtractFileExt(const QString& path) {
    // Searching the name alone keeps a dot in a folder from counting: "dir.v2/song" has no
    // extension. The result includes the dot.
    const QString name = ExtractFileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

namespace {
// Works on the text alone: "." and ".." are resolved without looking at the disk, so symbolic
// links are not followed. The root "/" keeps its slash.
QString NormalisedPath(QString p) {
    p.replace(u'\\', u'/');
    p = QDir::cleanPath(p);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}
} // namespace

bool IsPathInside(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QString p = NormalisedPath(path), f = NormalisedPath(folder);
    if (p == f) return true;
    // The slash makes the match end at a folder boundary, so "/music2/a.mp3" is not inside
    // "/music". The root already ends with one.
    return p.startsWith(f.endsWith(u'/') ? f : f + u'/');
}

// Zero, the value for an unmeasured duration, shows as dashes. Part seconds are dropped and
// minutes are not folded into hours: 3725000 ms gives "62:05".
QString MsToMinSec(int64_t ms) {
    if (ms == 0) return QStringLiteral("\u2013\u2013:\u2013\u2013");
    const int64_t s = ms / 1000;
    return QString::asprintf("%.2lld:%.2lld", (long long)(s / 60), (long long)(s % 60));
}

QByteArray UrlEncode(const QByteArray& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // A plain char may be negative for bytes above 127, which would break the table index
        // below; as unsigned, byte 0xE9 becomes "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("!$'()*-.@_", c) != nullptr)) {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

QString EscapeXml(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'&':
            out += QLatin1String("&amp;");
            continue;
        case u'<':
            out += QLatin1String("&lt;");
            continue;
        case u'>':
            out += QLatin1String("&gt;");
            continue;
        case u'"':
            out += QLatin1String("&quot;");
            continue;
        case u'\'':
            out += QLatin1String("&#39;");
            continue;
        // Line breaks are written as references because an XML parser turns raw ones inside an
        // attribute into spaces.
        case u'\r':
            out += QLatin1String("&#13;");
            continue;
        case u'\n':
            out += QLatin1String("&#10;");
            continue;
        default:
            break;
        }
        // A character beyond 0xFFFF takes two units, copied together, with ++i stepping over the
        // second. A high half without its partner is dropped.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                out += text[i];
                out += text[++i];
            }
            continue;
        }
        // Leaves out what XML 1.0 does not allow, such as control characters. A lone low surrogate
        // falls between the two ranges and is dropped too.
        if (c == u'\t' || (c >= 32 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)) out += QChar(c);
    }
    return out;
}

double RoundHalfEven(double value) {
    // nearbyint follows the current rounding mode; under the default one, 2.5 gives 2 and 3.5
    // gives 4.
    return std::nearbyint(value);
}

// ---------------------------------------------------------------------------

namespace {
std::mutex gRandomLock; // guards gRandom
std::mt19937_64& RandomEngine() {
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
}
} // namespace

int RandomInt(int range) {
    // The distribution needs its lower bound not above its upper, so an empty range is answered
    // here. RandomInt(3) yields 0, 1 or 2.
    if (range <= 0) return 0;
    std::lock_guard lock(gRandomLock);
    return std::uniform_int_distribution<int>(0, range - 1)(RandomEngine());
}

// Restarts the shared engine, so the same seed and the same calls repeat the same numbers,
// provided no other thread draws in between.
void SeedRandom(uint64_t seed) {
    std::lock_guard lock(gRandomLock);
    RandomEngine().seed(seed);
}

// ---------------------------------------------------------------------------

namespace {
std::mutex gServicesLock; // guards gServices
// The caller must hold gServicesLock. The slot starts with a default-constructed set, so readers
// get a valid pointer even before SetFoundationServices has run.
std::shared_ptr<const TFoundationServices>& ServicesSlot() {
    static std::shared_ptr<const TFoundationServices> slot = std::make_shared<TFoundationServices>();
    return slot;
}
} // namespace

// Replaces the whole set rather than changing it in place, so a reader sees either the old
// services or the new ones, never a mixture.
void SetFoundationServices(TFoundationServices services) {
    auto next = std::make_shared<const TFoundationServices>(std::move(services));
    std::lock_guard lock(gServicesLock);
    ServicesSlot() = std::move(next);
}

std::shared_ptr<const TFoundationServices> FoundationServices() {
    // The lock covers only the copying of the pointer. The copy keeps its set alive for the caller
    // even if another one is installed meanwhile.
    std::lock_guard lock(gServicesLock);
    return ServicesSlot();
}

QDateTime GetStationNow() {
    const auto services = FoundationServices();
    const int64_t offset = services->StationOffsetSeconds ? services->StationOffsetSeconds() : 0;
    const QDateTime local = NowLocal();
    // The local wall-clock reading is labelled UTC so that adding the offset is plain arithmetic,
    // without a daylight-saving jump. The result is a clock reading, not a true UTC instant.
    return QDateTime(local.date(), local.time(), Qt::UTC).addSecs(offset);
}

} // namespace kx
