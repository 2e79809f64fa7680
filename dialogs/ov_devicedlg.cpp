/*
 * Builds the device and channel lists for the output and input dialogs and copies the accepted
 * choices into device records. The method number picks the path: 0 and 2 list every index the
 * sound layer reports, while 1 filters them, so only there can a row's position differ from its
 * device index. RowForDevice and RowForInput find the row to select from a stored device.
 * StoreOutputChoice and StoreInputChoice go the other way, writing only the fields that belong to
 * the chosen method.
 */
#include "dialogs/ov_devicedlg.h"

#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundwasapi.h"

namespace kx {

namespace {

QString Text(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

// The sound layer names no interface beside the driver text, so the
// interface-name rule leaves the driver text as it is.
QString DriverId(const BASS_DEVICEINFO& d, bool /*useInterfaceName*/) {
    return Text(d.driver);
}

// The sound layer's own devices: playback from index 1 (0 is the no-sound
// device), recording from index 0.
void AppendLayerRows(std::vector<TDeviceRow>& rows, bool recording, bool useInterfaceName) {
    // The device count is not asked for: the first index the layer does not describe ends the
    // list. Playback starts at 1 because OutputDeviceRows has already put row 0 in place, so
    // position and Index stay equal, as RowForDevice needs for method 0.
    for (DWORD i = recording ? 0 : 1;; ++i) {
        BASS_DEVICEINFO d{};
        if (!(recording ? BASS_RecordGetDeviceInfo(i, &d) : BASS_GetDeviceInfo(i, &d))) break;
        rows.push_back({Text(d.name), DriverId(d, useInterfaceName), int(i)});
    }
}

std::vector<TDeviceRow> JackRows() {
    std::vector<TDeviceRow> rows;
    for (uint32_t i = 0;; ++i) {
        BASS_ASIO_DEVICEINFO d{};
        if (!BASS_ASIO_GetDeviceInfo(i, &d)) break;
        rows.push_back({Text(d.name), Text(d.driver), int(i)});
    }
    return rows;
}

// Skipped devices use up an index but no row. If device 0 plays, 1 records and 2 plays, the output
// list holds rows 0 and 1 with Index 0 and 2. Index must therefore hold the layer's number and not
// the position.
std::vector<TDeviceRow> AlsaRows(bool input) {
    std::vector<TDeviceRow> rows;
    for (uint32_t i = 0;; ++i) {
        BASS_WASAPI_DEVICEINFO d{};
        if (!BASS_WASAPI_GetDeviceInfo(i, &d)) break;
        const bool isInput = (d.flags & BASS_DEVICE_INPUT) != 0;
        // A device that does not fit is passed over, not taken as the end of the list; only a
        // failed query ends the loop.
        if (!(d.flags & BASS_DEVICE_ENABLED) || isInput != input) continue;
        if (input && (d.flags & BASS_DEVICE_LOOPBACK)) continue;
        rows.push_back({Text(d.name), Text(d.id), int(i)});
    }
    return rows;
}

// JACK: the driver and its two ports (a right port of -1: mono).
template <class C, class D> void StoreChannels(const C& c, D& d) {
    d.Method = 2;
    d.Chan1 = c.Chan1;
    d.Chan2 = c.Chan2;
    d.Chan1Name = c.Chan1Name;
    d.Chan2Name = c.Chan2Name;
}

} // namespace

std::vector<TDeviceRow> OutputDeviceRows(int method, bool useInterfaceName) {
    switch (method) {
    case 0: {
        // Index 0 is the sound layer's no-sound device; the real ones follow.
        std::vector<TDeviceRow> rows{{QStringLiteral("No sound"), QString(), 0}};
        AppendLayerRows(rows, false, useInterfaceName);
        return rows;
    }
    case 1:
        return AlsaRows(false);
    case 2:
        return JackRows();
    default:
        return {};
    }
}

std::vector<TDeviceRow> InputDeviceRows(int method, bool useInterfaceName) {
    switch (method) {
    case 0: {
        std::vector<TDeviceRow> rows;
        AppendLayerRows(rows, true, useInterfaceName);
        return rows;
    }
    case 1:
        return AlsaRows(true);
    case 2:
        return JackRows();
    default:
        return {};
    }
}

// Row i is channel i, so a list position can be used as a channel number. An empty list comes back
// for a negative device, one that does not initialise, or one whose info cannot be read.
QStringList JackChannelRows(int device, bool input) {
    QStringList rows;
    if (device < 0) return rows;
    // The device stays initialised: the output it is chosen for opens it.
    if (!BASS_ASIO_Init(device, 0) && BASS_ASIO_ErrorGetCode() != BASS_ERROR_ALREADY) return rows;
    // The info calls below work on the current device, and an initialisation refused as already
    // done cannot be relied on to have selected this one.
    BASS_ASIO_SetDevice(uint32_t(device));
    BASS_ASIO_INFO info{};
    if (!BASS_ASIO_GetInfo(&info)) return rows;
    const uint32_t n = input ? info.inputs : info.outputs;
    for (uint32_t i = 0; i < n; ++i) {
        BASS_ASIO_CHANNELINFO c{};
        // Stopping here, instead of skipping the channel, keeps the remaining rows equal to their
        // channel numbers.
        if (!BASS_ASIO_ChannelGetInfo(input, i, &c)) break;
        // The length is bounded by the array, so a name that fills it without a terminating zero
        // is not read past its end.
        rows << QStringLiteral("[%1]: %2").arg(i).arg(QString::fromUtf8(c.name, int(qstrnlen(c.name, sizeof c.name))));
    }
    return rows;
}

QString OutputMethodName(int method) {
    switch (method) {
    case 0:
        return QStringLiteral("PulseAudio");
    case 1:
        return QStringLiteral("ALSA");
    case 2:
        return QStringLiteral("JACK");
    default:
        return QString();
    }
}

QString InputMethodName(int method) {
    return method == 3 ? QStringLiteral("Mixer") : OutputMethodName(method);
}

QString DeviceLabelText(const QString& methodName, const QString& deviceName) {
    // Both texts go in with one arg call, so a "%1" or "%2" inside a method or device name is not
    // replaced in its turn.
    return QStringLiteral("[%1] %2").arg(methodName, deviceName);
}

// " 44100 " gives 44100, while "44.1", "7999" and a number too long for 64 bits all give 48000.
// Both limits are themselves accepted, and the range check comes before the cast, so the value
// fits an int.
int SampleRateFromText(const QString& text) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    // A rate no device plays (zero, negative, absurd) is stored as the
    // usual one instead of reaching the output's initialisation.
    if (!ok || v < 8000 || v > 384000) return 48000;
    return int(v);
}

// With method 1 and rows whose Index is 0 and 2, device 2 gives row 1. For the other methods the
// device index is itself the row, and one past the end gives -1.
int RowForDevice(const std::vector<TDeviceRow>& rows, int method, int deviceIdx) {
    if (method == 1) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].Index == deviceIdx) return int(i);
        return -1;
    }
    return deviceIdx >= 0 && deviceIdx < int(rows.size()) ? deviceIdx : -1;
}

int DefaultBufSize(int method) {
    return method == 1 ? 50 : 500;
}

// Fields the chosen method does not use keep their earlier values in the record: method 0 leaves
// EventDriven and Exclusive alone, and method 2 also leaves Speakers and BufSize.
void StoreOutputChoice(const TOutputChoice& c, TOutputDevice& d) {
    d.SampleFreq = SampleRateFromText(c.SampleText);
    // Row decides, not the texts: without a selected row the identifier and name are stored empty,
    // whatever RowId and RowText still hold. This comes before the switch because its default
    // branch clears DeviceID again.
    d.DeviceID = c.Row >= 0 ? c.RowId : QString();
    d.DeviceName2 = c.Row >= 0 ? c.RowText : QString();
    switch (c.Method) {
    case 0:
    case 1:
        d.Method = c.Method;
        d.Speakers = c.Speakers;
        d.BufSize = c.BufSize;
        if (c.Method == 1) {
            d.EventDriven = c.EventDriven;
            d.Exclusive = c.Exclusive;
        }
        break;
    case 2:
        StoreChannels(c, d);
        break;
    default:
        d.Method = -1;
        d.DeviceID = QString();
        break;
    }
}

int RowForInput(const std::vector<TDeviceRow>& rows, const QString& deviceId) {
    // This must come first, since ":default" answers row 0 and an empty list has none.
    if (rows.empty()) return -1;
    if (deviceId.compare(QLatin1String(":default"), Qt::CaseInsensitive) == 0) return 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Id == deviceId) return int(i);
    return -1;
}

// With 4 channels, left 2 gives right 3 and left 3 leaves right as it was. With 3 channels, left 2
// has no neighbour, so right also stays.
int PairedRightChannel(int left, int right, int channelCount) {
    if (left >= 0 && left % 2 == 0 && left + 1 < channelCount) return left + 1;
    return right;
}

void StoreInputChoice(const TInputChoice& c, TInputDevice& d) {
    d.DeviceID = c.Row >= 0 ? c.RowId : QString();
    d.DeviceName2 = c.Row >= 0 ? c.RowText : QString();
    switch (c.Method) {
    case 0:
    case 1:
        d.Method = c.Method;
        break;
    case 2:
        StoreChannels(c, d);
        break;
    case 3: // the mixer input is not offered here; it stays as it was
        break;
    default:
        d.Method = -1;
        d.DeviceID = QString();
        break;
    }
    // Unlike the output record's flags, these three are stored whatever the method, even for "not
    // used".
    d.Stereo = c.Stereo;
    d.EventDriven = c.EventDriven;
    d.KeepAlive = c.KeepAlive;
}

} // namespace kx
