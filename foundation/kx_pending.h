#pragma once
// Small stand-ins for helpers that belong to the toolkit and the settings
// objects and are not here yet: the day-count date type, entry-text
// recognisers, path and text helpers, the process-wide random generator, and
// the services of the settings objects that the foundation reads (station
// clock offset, data folder, track categories, output devices, ...).
// Everything here is meant to be replaced by the real helpers; callers of the
// foundation only see the services hook (SetFoundationServices).
//
// Any thread, unless said otherwise.

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kx {

// ---------------------------------------------------------------------------
// Date-time as days since 1899-12-30 00:00 (the stored date-time format).
using TDateTime = double;

// The wall time shown by dt (no zone: a QDateTime in UTC standing for it).
QDateTime DateTimeToQDateTime(TDateTime dt);
// The wall date and time of q (its zone is ignored) as a day count.
TDateTime QDateTimeToDateTime(const QDateTime& q);
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Colours: 32-bit, blue-green-red; system colours have the top byte 0xFF.
using TColor = int32_t;
constexpr TColor clWindow = TColor(0xFF000005);
constexpr TColor clWindowText = TColor(0xFF000008);

// ---------------------------------------------------------------------------
// Entry-text recognisers (whole-entry forms of a playlist row).
bool IsURL(const QString& entry);
int LineInIndex(const QString& entry); // 1, 2 or 0
bool IsLineInEntry(const QString& entry);
bool IsPauseEntry(const QString& entry);
bool IsTeaserEntry(const QString& entry);
bool IsDtmfEntry(const QString& entry);
bool IsTtsEntry(const QString& entry);
bool IsSayTimeEntry(const QString& entry);
bool HasTrackListOptions(const QString& entry);
QString StripTrackListOptions(const QString& entry);
// Artist and title from a file name (or a whole network address as artist).
void SplitArtistTitle(const QString& fileName, QString& artist, QString& title);

// ---------------------------------------------------------------------------
// Paths, text and numbers.
// The name after the last '/' or '\'.
QString ExtractFileName(const QString& path);
// The folder part without its trailing separator ("" when none).
QString ExtractFileDir(const QString& path);
// The extension with its dot, of the name part only ("" when none).
QString ExtractFileExt(const QString& path);
// True when path is folder or lies below it, comparing whole components
// (either separator; "." and ".." resolved). Case-sensitive.
bool IsPathInside(const QString& path, const QString& folder);
// "mm:ss" with unbounded minutes; 0 gives "––:––".
QString MsToMinSec(int64_t ms);
// Bytes to "+", kept characters and "%XX" (upper-case hexadecimal).
QByteArray UrlEncode(const QByteArray& bytes);
// XML-escaped text (quotes, CR and LF included); invalid characters dropped.
QString EscapeXml(const QString& text);
// Half-to-even rounding to an integer.
double RoundHalfEven(double value);

// ---------------------------------------------------------------------------
// The process-wide random generator: uniform integer in 0..range-1 (0 when
// range <= 0). Seeded from the system at start; tests may seed it.
int RandomInt(int range);
void SeedRandom(uint64_t seed);

// ---------------------------------------------------------------------------
// What the foundation reads of the settings objects and other subsystems.
// Each member may be empty; an empty one gives the default shown.

// A track category as the classification helpers see it.
struct TFileTypeInfo {
    QString Id;
    int IdentSearch = 0;     // 1: matched by identifier only
    QString FileTypeFolders; // one folder path
    bool VoiceTrack = false;
};

// An output role's device as MainOutputsSilent sees it.
struct TOutputDeviceInfo {
    int Method = -1;    // -1 not used, 0 shared, 1 direct, 2 low-latency
    int DeviceIdx = -1; // the current device index of its method; 0 = no sound
};

struct TFoundationServices {
    // Station time-zone offset in seconds (0).
    std::function<int64_t()> StationOffsetSeconds;
    // Data folder, ending with '/' ("").
    std::function<QString()> DataFolder;
    // Sum of the current listeners of every stream output (0).
    std::function<int()> ListenerCount;
    // Profile weather unit: 0 Celsius, 1 Fahrenheit (0).
    std::function<int()> WeatherUnit;
    // Whether the user locale's week starts on Monday (from QLocale::system()).
    std::function<bool()> WeekStartsMonday;
    // Voice-tracks folder ("").
    std::function<QString()> VoiceTracksFolder;
    // The profile's track categories, index 0 upwards; empty: no profile yet.
    std::function<std::vector<TFileTypeInfo>()> FileTypes;
    // The custom category (index 30000).
    std::function<TFileTypeInfo()> CustomFileType;
    // Whether the main window exists and has a window handle (false).
    std::function<bool()> MainWindowReady;
    // Category of a file from its tags and stored parameters (-1).
    std::function<int(const QString& fileName)> DetectFileCategory;
    // Names of the custom encoders, index 0 upwards (none).
    std::function<QStringList()> CustomEncoderNames;
    // Output roles, index 0 main, 1 monitor, ... (none: every role unused).
    std::function<std::vector<TOutputDeviceInfo>()> OutputDevices;
};

void SetFoundationServices(TFoundationServices services);
std::shared_ptr<const TFoundationServices> FoundationServices();

// The station clock: the process clock's local time plus the station offset,
// as a wall time with no zone (see DateTimeToQDateTime).
QDateTime GetStationNow();

} // namespace kx
