/*
 * Works out durations and bit rates of media files, turns error codes into text and lists sound
 * devices. GetFileDuration tries the lookup callback first, then picks by the kind of entry
 * between the container's length, the decoded length and a duration written in the entry itself,
 * and hands the result to the store callback. Both callbacks live in one process-wide object
 * without a lock. The device lists walk the indices from 0 until the information call fails, and
 * each item keeps its own index because filtering can leave gaps.
 */
#include "audio/funcs_bass.h"

#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundlength.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_tokens.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>

namespace kx {

namespace {
struct TDurationCache {
    TDurationLookup Lookup;
    TDurationStore Store;
};
// A local static is built on first use, so the callbacks can be set from any start-up code without
// depending on the order in which globals are constructed.
TDurationCache& Cache() {
    static TDurationCache c;
    return c;
}
} // namespace

void SetDurationCacheCallbacks(TDurationLookup lookup, TDurationStore store) {
    Cache().Lookup = std::move(lookup);
    Cache().Store = std::move(store);
}

int64_t GetMediaDetDuration(const QString& fileName) {
    AVFormatContext* ctx = nullptr;
    const QByteArray name = fileName.toUtf8();
    // A failed open leaves no context behind, so this return has nothing to close; after a
    // successful one each path must reach avformat_close_input.
    if (avformat_open_input(&ctx, name.constData(), nullptr, nullptr) != 0) return 0;
    int64_t ms = 0;
    // The duration counts in units of 1 / AV_TIME_BASE second: 2,500,000 becomes 2500 ms. An
    // unknown duration is negative and fails the test, which leaves 0.
    if (avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->duration > 0)
        ms = std::llround(double(ctx->duration) * 1000.0 / AV_TIME_BASE);
    avformat_close_input(&ctx);
    return ms;
}

int32_t GetFileDuration(const QString& fileName) {
    int32_t result = 0;
    // A hit returns at once and is not stored again.
    if (Cache().Lookup && Cache().Lookup(fileName, result)) return result;
    // The lookup gets result by reference and may have written to it before reporting a miss.
    result = 0;
    if (IsVideoFile(fileName)) {
        result = int32_t(GetMediaDetDuration(fileName));
    } else {
        // Stream addresses are not opened for measuring; they go straight to their nominal
        // duration. A live input or pause gets there when no length could be read, and any other
        // file keeps 0.
        double seconds = 0;
        if (!IsURL(fileName) && kx::sound::FileLengthSeconds(fileName.toStdString(), seconds)) {
            // Seconds pass through single precision, so very long files lose exactness: from 16384
            // s (about 4.5 hours) neighbouring values lie some 2 ms apart.
            const float sec = float(seconds);
            result = std::max<int32_t>(0, int32_t(std::lround(double(sec) * 1000.0)));
        } else if (IsURL(fileName) || IsLineInEntry(fileName) || IsPauseEntry(fileName)) {
            result = int32_t(ParseDurationParam(fileName));
        }
    }
    // A length of 0 is stored as well. The callback takes result by reference, so a change it
    // makes there is also what the caller gets.
    if (Cache().Store) Cache().Store(fileName, result);
    return result;
}

int32_t GetAverageBitrate(const QString& fileName) {
    const QByteArray name = fileName.toUtf8();
    // A decoding stream is enough to ask for the length and plays nothing.
    const HSTREAM s = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE);
    if (!s) return 0;
    const QWORD len = BASS_ChannelGetLength(s, BASS_POS_BYTE);
    // QWORD(-1) is the error value of the length call; as 0 seconds it ends in the return of 0
    // below, after the stream has been freed.
    const double sec = len == QWORD(-1) ? 0.0 : BASS_ChannelBytes2Seconds(s, len);
    BASS_StreamFree(s);
    if (sec <= 0) return 0;
    // The whole file counts, tags and pictures included: 4,800,000 bytes over 240 s give 160. The
    // cast drops any fraction.
    return int32_t(double(FileSizeOf(fileName)) * 8 / sec / 1000);
}

QString GetBassErrorText(int code, bool appendCode) {
    static const struct {
        int code;
        const char* text;
    } texts[] = {
        {2, "unable to open the file/invalid server address"},
        {3, "unable to find a free sound driver"},
        {5, "invalid handle"},
        {6, "unsupported sample format"},
        {19, "illegal type"},
        {20, "illegal parameter, please check settings"},
        {23, "wrong device selected, please check settings"},
        {25, "illegal sample rate"},
        {27, "the stream is not a file stream"},
        {37, "data not available"},
        {39, "a sufficient DirectX version is not installed"},
        {40, "network timeout"},
        {41, "unsupported file format"},
        {42, "unavailable speaker"},
        {44, "codec is not available/supported"},
        {46, "the device is busy"},
        {900, "teaser error"},
        {901, "teaser syntax invalid"},
        {902, "too few upcoming tracks"},
        {1002, "invalid user name/password"},
        {2100, "invalid password"},
        {3002, "hour file not found"},
        {3003, "minute file not found"},
    };
    // A known code returns its text alone; appendCode matters just for codes missing from the
    // table, such as "No description (7)".
    for (const auto& t : texts)
        if (t.code == code) return QString::fromLatin1(t.text);
    QString s = QStringLiteral("No description");
    if (appendCode) s += QStringLiteral(" (%1)").arg(code);
    return s;
}

namespace {
// Every device for which the information call answers, from index 0 on.
std::vector<TDeviceListItem> DeviceList(BOOL (*infoOf)(DWORD, BASS_DEVICEINFO*)) {
    std::vector<TDeviceListItem> out;
    BASS_DEVICEINFO info{};
    // The first index without an answer ends the list. Null texts become empty ones.
    for (DWORD i = 0; infoOf(i, &info); ++i)
        out.push_back({QString::fromUtf8(info.name ? info.name : ""), int(i),
                       QString::fromUtf8(info.driver ? info.driver : "")});
    return out;
}
} // namespace

std::vector<TDeviceListItem> GetOutputDevices() {
    return DeviceList(BASS_GetDeviceInfo);
}

std::vector<TDeviceListItem> GetRecordingDevices(bool) {
    // a second text after the driver's is not offered: append adds nothing
    return DeviceList(BASS_RecordGetDeviceInfo);
}

std::vector<TDeviceListItem> GetWasapiInputDevices() {
    // enabled inputs of the direct method; the monitors of outputs are left out
    std::vector<TDeviceListItem> out;
    BASS_WASAPI_DEVICEINFO info{};
    for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i) {
        const DWORD f = info.flags;
        // A device that fails the test is skipped without ending the walk, so Index can jump, say
        // from 0 to 3, and must not be replaced by the position in the list.
        if ((f & BASS_DEVICE_INPUT) && (f & BASS_DEVICE_ENABLED) && !(f & BASS_DEVICE_LOOPBACK))
            out.push_back({QString::fromUtf8(info.name ? info.name : ""), int(i),
                           QString::fromUtf8(info.id ? info.id : "")});
    }
    return out;
}

std::vector<TDeviceListItem> GetAsioDevices() {
    std::vector<TDeviceListItem> out;
    BASS_ASIO_DEVICEINFO info{};
    for (DWORD i = 0; BASS_ASIO_GetDeviceInfo(i, &info); ++i)
        out.push_back({QString::fromUtf8(info.name ? info.name : ""), int(i),
                       QString::fromUtf8(info.driver ? info.driver : "")});
    return out;
}

QStringList GetAsioChannels(int device) {
    QStringList out;
    // A negative number would turn into a very large index in the DWORD conversion below.
    if (device < 0) return out;
    // the device stays open: the settings dialog lists it again as the user
    // moves through the devices, and the outputs may use it
    if (!BASS_ASIO_SetDevice(DWORD(device))) BASS_ASIO_Init(device, 0);
    if (BASS_ASIO_GetDevice() != DWORD(device)) return out; // another device must not answer for it
    BASS_ASIO_INFO info{};
    if (!BASS_ASIO_GetInfo(&info)) return out;
    for (DWORD c = 0; c < info.inputs; ++c) {
        BASS_ASIO_CHANNELINFO ci{};
        // The channels read before a failure are still returned.
        if (!BASS_ASIO_ChannelGetInfo(TRUE, c, &ci)) break;
        // The length is bounded by the array, because a name that fills it has no terminating
        // zero.
        out << QStringLiteral("[%1]: %2")
                   .arg(c)
                   .arg(QString::fromUtf8(ci.name, int(qstrnlen(ci.name, sizeof ci.name))));
    }
    return out;
}

} // namespace kx
