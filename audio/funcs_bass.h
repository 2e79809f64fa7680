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

// Recording devices for the input settings. The sound layer lists the inputs
// of PulseAudio, ALSA and JACK in one list; Index is always the index in
// that list (what BASS_RecordInit takes), Driver its "pulse:", "alsa:" or
// "jack:" text. The ALSA inputs stand for the direct method's devices, the
// JACK inputs for the low-latency method's; the other helpers keep those
// names until the sound layer offers the methods' own calls.
std::vector<TDeviceListItem> GetRecordingDevices(bool append = false);
std::vector<TDeviceListItem> GetWasapiInputDevices();
std::vector<TDeviceListItem> GetAsioDevices();
// "[c]: name" for every input channel of a JACK input; empty when the
// device is not one or has no inputs.
QStringList GetAsioChannels(int device);

} // namespace kx
