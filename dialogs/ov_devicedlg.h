#pragma once
// What the output and input device dialogs show and store, without a
// display: the device list of each driver as the sound layer reports it
// (0 PulseAudio, 1 ALSA, 2 JACK), the identifier each entry is stored
// under, the sample rate text, the channel lists of a JACK device, and the
// copy between the dialog's choices and a device record. Main thread only.

#include "foundation/ov_settypes.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace kx {

// One row of a device list: the text shown, the identifier stored as
// DeviceID, and the sound layer's device index (ALSA rows carry it).
struct TDeviceRow {
    QString Text;
    QString Id;
    int Index = -1;
};

// Output devices of one driver. PulseAudio lists every index the sound
// layer describes (0 is the no-sound device), ALSA only enabled playback
// devices, JACK every server the layer knows.
std::vector<TDeviceRow> OutputDeviceRows(int method, bool useInterfaceName);
// Recording devices: PulseAudio sources and monitors, ALSA enabled
// capture devices that are not loopbacks, JACK servers.
std::vector<TDeviceRow> InputDeviceRows(int method, bool useInterfaceName);
// The JACK device's channels as "[%d]: %s" (input or output ports).
QStringList JackChannelRows(int device, bool input);

// The driver names the labels show ("PulseAudio", "ALSA", "JACK"; inputs
// also "Mixer" for method 3).
QString OutputMethodName(int method);
QString InputMethodName(int method);
// "[%s] %s" with the method's name, or the no-device text.
QString DeviceLabelText(const QString& methodName, const QString& deviceName);

// The sample rate text as stored: a whole number within 8000 … 384000,
// 48000 for anything else.
int SampleRateFromText(const QString& text);

// Speaker flags of the "Speakers" choices, in the order front, rear,
// rear 2, centre (0 = default).
inline constexpr uint32_t kSpeakerFront = 0x1000000, kSpeakerRear = 0x2000000, kSpeakerCenter = 0x3000000,
                          kSpeakerRear2 = 0x4000000;

// The output dialog's choices.
struct TOutputChoice {
    int Method = 0;        // -1 no device, 0, 1, 2
    int Row = -1;          // selected device row, -1 none
    QString RowText;       // its text
    QString RowId;         // its identifier
    QString SampleText = QStringLiteral("48000");
    uint32_t Speakers = 0;
    int BufSize = 500;
    bool EventDriven = false, Exclusive = false;
    int Chan1 = 0, Chan2 = 1; // -1 right: mono
    QString Chan1Name, Chan2Name;
};

// The row to select for a record: ALSA by the device index a row carries,
// the others by position; -1 when none matches.
int RowForDevice(const std::vector<TDeviceRow>& rows, int method, int deviceIdx);
// The buffer size a driver choice starts with (500 PulseAudio, 50 ALSA).
int DefaultBufSize(int method);
// Copies the accepted choices into the record (DeviceID, names, rate and
// the driver's own fields). Returns the stored sample rate.
void StoreOutputChoice(const TOutputChoice& c, TOutputDevice& d);

// The input dialog's choices.
struct TInputChoice {
    int Method = -1; // -1 not used, 0, 1, 2; 3 (mixer) is kept as it was
    int Row = -1;
    QString RowText, RowId;
    int Chan1 = 0, Chan2 = 1;
    QString Chan1Name, Chan2Name;
    bool Stereo = false, EventDriven = false, KeepAlive = false;
};
// The row an input record opens on: ":default" the first row, otherwise
// the row whose identifier is DeviceID (-1 when absent).
int RowForInput(const std::vector<TDeviceRow>& rows, const QString& deviceId);
// The right channel a left choice selects: the next one for an even left
// index, unchanged (returned as given) for an odd one.
int PairedRightChannel(int left, int right, int channelCount);
void StoreInputChoice(const TInputChoice& c, TInputDevice& d);

} // namespace kx
