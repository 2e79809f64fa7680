#pragma once
// What the foundation reads of the settings objects and other subsystems,
// through one replaceable set of providers. InstallSettingsServices
// (ov_settings.h) wires them to the settings objects; tests install their
// own. Each member may be empty; an empty one gives the default shown.
//
// Any thread.

#include "toolkit/kx_datetime.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kx {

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
