#pragma once
// The program folder, the data folder and the small bookkeeping files in it
// (run counters, last profile, custom field names), stored paths relative to
// the data folder, the station clock offset and the first weekday.
//
// The data folder is $XDG_DATA_HOME/Kestrane/Orvalis_<UID>/ (all users:
// /var/lib/Kestrane/Orvalis_<UID>/), where UID comes from "uid.ini" in the
// program folder; without a UID it is the program folder itself. Folders
// are held with a trailing '/'.
//
// ResolveDataFolder runs once at start on the main thread before any worker;
// afterwards the values are read from any thread.

#include "toolkit/kx_datetime.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>

namespace kx {

struct TDataFolderSetup {
    QString ProgramFolder;  // folder of the executable (a '/' is added)
    QString ExecutableName; // file name of the executable
    QString UserDataBase;   // empty: $XDG_DATA_HOME, else $HOME/.local/share
    QString AllUsersBase;   // empty: /var/lib
    // The copies of the shipped files refreshed at every start (line inputs,
    // styles, templates); the companion programs leave them to the player.
    bool RefreshCopies = true;
};

// Steps of the data-folder resolution: reads uid.ini, fixes the data folder,
// sets it up on first use and refreshes the program's copies at every start.
// Copy errors are reported ("Init error: (…)", "Init error(B): (…)") and
// start-up goes on.
void ResolveDataFolder(const TDataFolderSetup& setup);
// The folders ResolveDataFolder fixes, without touching anything.
struct TDataFolderPaths {
    QString Program, Uid, Data;
    bool Skywire = false;
};
TDataFolderPaths DataFolderPaths(const TDataFolderSetup& setup);
// Sets the folders directly (tests, and programs that know their folder).
void SetDataFolders(const QString& programFolder, const QString& dataFolder);

QString ProgramFolder();
QString UserIdentifier();
QString DataFolder();
// The folder holding the data folder: the track database lies there.
QString TrackDatabasePath();

// Paths in the "Profile" folder.
QString RunCountersFile(); // Profile/run.ini
QString LastProfileFile(); // Profile/lastprofile.ini
QString ResumeFile();      // Profile/resumeplayback.ini
QString CurrentProfilePath();
void SetCurrentProfilePath(const QString& path);
// The file in the Profile folder that a profile name stands for: the name,
// with ".prf" added unless it already ends in ".prf" (in any case). Empty
// when the name names no profile there: a folder part ('/' or '\\'), "."
// or "..", a control character, or nothing but blanks before the ".prf".
// Every way of naming a profile (the "profile" command, the command line,
// the load menu, the name the operator saves under) goes through this one
// rule.
QString ProfileFileOfName(const QString& name);

// A stored path beginning with a single backslash lies in the data folder
// ("\Report\" -> <data>/Report); any other path is returned as it is. A
// trailing separator is removed in both cases.
QString ResolveDataPath(const QString& path);

// Stored-path accessors of the player settings.
QString VoiceTracksFolderPath();
QString MusicLibraryFolderPath(); // with a trailing '/'
QString ReportFolderPath();
QString NowPlayingExportPath();
QString ArtworkExportPath();

QString RightsFilePath(); // Temp/ptemp.dat; Temp is created when missing
QString RestartMarkerPath();
QString HelpFilePath(const QString& languageFolder);

// The first five non-blank lines of customfields.lst (none when missing).
QStringList CustomFieldNames();

// Days the station clock runs ahead of local time, from the time-zone text
// "+hh:mm" / "-h:mm" ("0" or shorter than five characters: 0).
double TimeZoneOffsetDays(const QString& timeZoneS);
// The offset in force (set from the player settings by ApplyTimeZone).
void ApplyTimeZone(const QString& timeZoneS);
double TimeZoneOffset();
int64_t TimeZoneOffsetSeconds();
// Local date-time plus the offset.
TDateTime NowWithTimeZone();

// Milliseconds since the settings module started, and with the running-time
// base of earlier starts.
void MarkStartTick();
int64_t MillisecondsSinceStart();
void SetRunningTimeBase(int64_t ms);
int64_t RunningTimeMs();
void SetLaunchNumber(int n);
int LaunchNumber();

// Writes RunningTime (whole seconds) into run.ini, then its ".bak"; a write
// handed over by PostRunningTime lands first. Main thread.
void SaveRunningTime();
// The same, written by a writer thread (TLatestWriter): the time is taken
// now, the caller does not wait for the disk, and a newer time replaces one
// not yet written. For the periodic save on the main timer. Main thread.
void PostRunningTime();
// Writes the file-name part of the current profile path, then the ".bak".
void SaveLastProfile();
// Reads the last profile name (default "Default.prf") into the current
// profile path. A failed restore from the ".bak" throws.
void LoadLastProfile();

// The locale's first weekday, 0 Monday … 6 Sunday; sets the Monday flag.
int FirstWeekday();
bool WeekStartsMonday();
// The operating system is newer than the oldest one the program supports.
bool IsNewerSystem();

// Paths named by remote commands and event updates: accepted when they lie
// in the data folder or one of the allowed media folders, as written and
// with links resolved (a link inside that leads out is refused).
void SetAllowedMediaFolders(const QStringList& folders);
bool CheckRemotePath(const QString& path, bool forWriting);

} // namespace kx
