#pragma once
// What the playlist writer, the list rows, the event log and the form
// translator read of the settings objects and of the rest of the program,
// beside the shared services of ov_services.h (station offset, data folder,
// listener count).
// The program fills it at start and whenever a setting changes; until then
// the defaults below are in force. Any thread may read; set on the main
// thread.

#include "foundation/BaseType.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kx {

struct THostSettings {
    // ---- Folders (the data folder comes from FoundationServices)
    QString ProgramFolder; // folder holding "Lang/" and "setup.ini", ending with '/'
    QString ReportFolder;  // daily report folder, already resolved against the data folder
    // ---- Player settings
    bool MakeReport = false; // write the daily report files
    QString StrTimeAnnouncement = QStringLiteral("Time announcement");
    QString StrTeaser = QStringLiteral("Teaser");
    // ---- Profile settings
    bool ProfileLoaded = false; // a profile exists (dialog font applies)
    QString TitleFormat = QStringLiteral("%artist - %title");
    bool Clock24h = true;
    QString AuxFontName; // dialog font; empty = leave the dialog's font
    int AuxFontSize = 0; // points
    // ---- System settings
    QString LangDir = QStringLiteral("/"); // language folder; "/" = not chosen yet

    // ---- Services of other subsystems (each may be empty)
    // Duration of a file in ms, measured from the file; -1 or empty = unknown.
    std::function<int64_t(const QString& fileName)> FileDuration;
    // The TRACK element of the now-playing export for an entry ("" = none).
    std::function<QString(const TPlaylistEntry& entry)> FormatTrackXML;
    // HTTP/e-mail notification: type 0 server, 1 silence, 2 error.
    std::function<void(int type, const QString& text)> Notify;
    // "Renumber the playlist" to the main window, after rows were added.
    std::function<void()> PostRenumber;
    // True while the application is shutting down (no more log entries).
    std::function<bool()> Terminating;
    // Stores the resolved language folder in the system settings.
    std::function<void(const QString& langDir)> StoreLangDir;
};

void SetHostSettings(THostSettings settings);
std::shared_ptr<const THostSettings> HostSettings();

} // namespace kx
