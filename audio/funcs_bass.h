#pragma once
// Free helpers over the sound layer: error texts, file durations (with the
// track database's cache), average bit rates and the output device list.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace kx {

using TDurationLookup = std::function<bool(const QString& fileName, int32_t& lengthMs)>;
using TDurationStore = std::function<void(const QString& fileName, int32_t& lengthMs)>;

// Set once at start-up, before any reader runs.
void SetDurationCacheCallbacks(TDurationLookup lookup, TDurationStore store);
// Length in ms: the cache, else the decoded length, else the nominal
// duration of stream addresses, live inputs and pauses; 0 when unknown.
int32_t GetFileDuration(const QString& fileName);
// Length of a media file's container in ms (video files); 0 when unknown.
int64_t GetMediaDetDuration(const QString& fileName);
// kbit/s from the file size and the decoded length; 0 when unknown.
int32_t GetAverageBitrate(const QString& fileName);
// English text of a sound-layer or system error code.
QString GetBassErrorText(int code, bool appendCode);

// One device of a list: its display name, its index and a second text
// (driver or identifier).
struct TDeviceListItem {
    QString Name;
    int Index = 0;
    QString Driver;
};
// The output devices the sound layer offers (index 0 = no sound).
std::vector<TDeviceListItem> GetOutputDevices();

// Recording devices for the input settings, by method. GetRecordingDevices:
// the sound layer's recording devices (PulseAudio, ALSA and JACK inputs in
// one list; Driver "pulse:", "alsa:" or "jack:"). GetWasapiInputDevices: the
// enabled inputs of the direct method (ALSA), monitors left out; Driver is
// the device's identifier. GetAsioDevices: the channel method's devices
// (JACK clients). Index is always the index the method's own calls take.
std::vector<TDeviceListItem> GetRecordingDevices(bool append = false);
std::vector<TDeviceListItem> GetWasapiInputDevices();
std::vector<TDeviceListItem> GetAsioDevices();
// "[c]: name" for every input channel of a channel-method device (opened
// for the purpose and left open); empty when it cannot be opened or has no
// inputs.
QStringList GetAsioChannels(int device);

} // namespace kx
