#pragma once
// The settings module: the process-wide player, system and profile objects,
// the start-up order (program folder, data folder, profile paths, player and
// system settings, start tick, first weekday), the reading and saving every
// settings object shares, and the providers the rest of the foundation reads
// settings through (ov_services.h).
//
// InitSettingsModule and FinalizeSettingsModule run on the main thread while
// no worker runs; the objects are then read from any thread and changed on
// the main thread only.

#include "foundation/ov_datafolder.h"
#include "toolkit/kx_settings.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

namespace kx {

class TPlayerIni;
class TSystemIni;
class TProfileStd;

// Reads a settings file: the ".bak" when the file is missing, empty or
// damaged; the object keeps its values when neither can be read.
TSettingsSource ReadSettingsFile(TKxComponent& component, const QString& fileName);
// Writes a settings file and its ".bak". ownerOnly: both are (and stay)
// readable by the owner only, for files that hold passwords. An error is
// reported with errorFormat ("%1" the error text) and false returned.
bool SaveSettingsFile(const TKxComponent& component, const QString& fileName, const QString& errorFormat,
                      bool ownerOnly);
// The same with the message "Error saving file (<shown name>): %s.".
inline bool SaveSettingsFile(const TKxComponent& component, const QString& fileName, QLatin1String shownName,
                             bool ownerOnly) {
    return SaveSettingsFile(component, fileName,
                            QStringLiteral("Error saving file (") + shownName + QStringLiteral("): %1."),
                            ownerOnly);
}

// A stored encoder command line whose program is a Windows encoder
// ("lame.exe", "oggenc2.exe", …) names our program instead.
QString LinuxEncoderCommandLine(const QString& commandLine);

// Start-up: every step of the module initialisation in order. The language
// strings are loaded by their own module afterwards.
void InitSettingsModule(const TDataFolderSetup& setup);
// Frees the objects (and the providers that read them).
void FinalizeSettingsModule();

TPlayerIni& PlayerIni();
TSystemIni& SystemIni();
// The profile object (made by InitSettingsModule; the shell loads it).
TProfileStd& Profile();
// Puts another profile object in place of the current one and hands back
// the previous one (a profile load swaps objects).
std::unique_ptr<TProfileStd> ReplaceProfile(std::unique_ptr<TProfileStd> profile);
bool SettingsModuleReady();

// Points the foundation's providers (station clock, data folder, track
// categories, output devices, …) at the settings objects.
void InstallSettingsServices();

} // namespace kx
