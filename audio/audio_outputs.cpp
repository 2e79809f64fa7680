/*
 * Opens, feeds and closes the sound outputs, which by default draw on the main mix through the
 * plain BASS, WASAPI or ASIO calls. SetOutputs fills the table; InitAllOutputs closes each chosen
 * output and opens it anew. InitOutput notes the settings it uses in the Prv fields, and
 * FreeOutput goes by these, so a changed setting still closes what was really opened. Device
 * threads pull audio through ReadOutput under a shared lock, while the stream table is changed
 * under an exclusive one. A lost device is reported to DeviceLost on the main thread, and for
 * outputs 0 and 1 a waiting thread queues the reopening.
 */
#include "audio/AudioEngine.h"

#include "foundation/ov_errorreport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kx {

// ---- outputs ------------------------------------------------------------------------
namespace {
// Parallel tables, one entry per output and the same index in each. Of these, ReadOutput on the
// device threads touches Streams alone, which is why the lock covers just that one.
struct TOutputs {
    std::vector<TOutputSpec> Specs;
    std::vector<HSTREAM> Streams; // guarded by Lock
    // ALSA: the negated split of the mix feeding the output's mixer; JACK:
    // the volume effect on the output's split
    std::vector<int64_t> Extra;
    std::vector<int> Errors;
    std::shared_mutex Lock;
};
TOutputs& Out() {
    static TOutputs o;
    return o;
}
// New entries start at 0 and the old ones keep their handles. Entries past the end of a shorter
// list are dropped without being freed, so such outputs must be closed before.
void ResizeTables() {
    TOutputs& o = Out();
    {
        std::unique_lock lock(o.Lock);
        o.Streams.resize(o.Specs.size(), 0);
    }
    o.Errors.resize(o.Specs.size(), 0);
    o.Extra.resize(o.Specs.size(), 0);
}

// The output table entry of output `user`, read for the device's thread.
DWORD ReadOutput(void* buffer, DWORD length, void* user) {
    // user is the output's index cast to a pointer, which stays valid when the vector moves its
    // data. The shared lock is held through the whole read, so FreeOutput cannot free a stream
    // that is being read.
    std::shared_lock lock(Out().Lock);
    const size_t i = size_t(reinterpret_cast<intptr_t>(user));
    if (i >= Out().Streams.size() || !Out().Streams[i]) return 0;
    const DWORD got = BASS_ChannelGetData(Out().Streams[i], buffer, length);
    // An error is DWORD(-1), which the device would take for a length of 4294967295 bytes; 0 means
    // no data.
    return got == DWORD(-1) ? 0 : got;
}

// The direct method's device thread: nothing may unwind into it.
DWORD WasapiOutputProc(void* buffer, DWORD length, void* user) {
    try {
        return ReadOutput(buffer, length, user);
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("WASAPIProc_O exception. B=%1, L=%2, U=%3, R=%4. Msg: %5 [%6]")
                        .arg(quintptr(buffer))
                        .arg(length)
                        .arg(intptr_t(user))
                        .arg(0)
                        .arg(QString::fromUtf8(e.what()), QStringLiteral("std::exception")));
        return 0;
    }
}

DWORD AsioOutputProc(BOOL, DWORD, void* buffer, DWORD length, void* user) {
    return ReadOutput(buffer, length, user);
}

// A 16-bit device output (floating-point processing off): reads float data
// from the decoding split of the mix in `user` and hands the device half the
// bytes read.
DWORD Float16OutputProc(HSTREAM, void* buffer, DWORD length, void* user) {
    // For 4096 bytes the device wants 2048 samples, 8192 bytes of float are read, and 4096 bytes
    // are returned.
    const size_t samples = length / sizeof(int16_t);
    thread_local std::vector<float> floats;
    floats.resize(samples);
    const DWORD got = BASS_ChannelGetData(DWORD(reinterpret_cast<uintptr_t>(user)), floats.data(),
                                          DWORD(samples * sizeof(float)));
    if (got == DWORD(-1)) return 0;
    FloatTo16(floats.data(), static_cast<int16_t*>(buffer), got / sizeof(float));
    return got / 2;
}

void WasapiNotify(DWORD notify, DWORD device, void*);
void AsioNotify(DWORD notify, void*);
} // namespace

void FloatTo16(const float* src, int16_t* dst, size_t samples) {
    for (size_t k = 0; k < samples; ++k) {
        const float v = std::nearbyint(src[k] * 32768.0f);
        // 1.0 becomes 32768 and is clamped to 32767; -1.0 becomes -32768. The clamp must come
        // before the cast, as converting a float outside the int16_t range is undefined.
        dst[k] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
    }
}

// Opens nothing by itself. The new list replaces the Prv fields too, so a caller with open outputs
// must carry them over, or FreeOutput no longer finds what to close.
void TAudioInit::SetOutputs(const std::vector<TOutputSpec>& outputs) {
    Out().Specs = outputs;
    ResizeTables();
}

std::vector<TOutputSpec> TAudioInit::Outputs() {
    return Out().Specs;
}

// Takes the lock itself, so no caller may hold it; FreeOutput ends its own lock scope before it
// asks.
HSTREAM TAudioInit::OutputStream(int i) {
    std::shared_lock lock(Out().Lock);
    return i >= 0 && size_t(i) < Out().Streams.size() ? Out().Streams[size_t(i)] : 0;
}

int TAudioInit::OutputError(int i) {
    return i >= 0 && size_t(i) < Out().Errors.size() ? Out().Errors[size_t(i)] : 0;
}

void TAudioInit::InitAllOutputs(int nOutput) {
    BASS_Init(0, DWORD(TAudioInit::Config().MixerFreq), 0, nullptr, nullptr); // "already" is harmless
    ResizeTables();
    for (int i = 0; i < int(Out().Specs.size()); ++i) {
        if (nOutput != -1 && nOutput != i) continue;
        const TOutputSpec& o = Out().Specs[size_t(i)];
        if (o.DevType != 0) continue;
        FreeOutput(i);
        Out().Errors[size_t(i)] = 0; // an output left closed (off, or no sound) has no error
        // Method -1 is off. Index 0 leaves an output closed for method 0 only; methods 1 and 2 may
        // use it.
        if (o.Method != -1 && (o.Method != 0 || o.DeviceIdx != 0)) InitOutput(i, 0);
    }
    BASS_SetDevice(0);
}

void TAudioInit::InitOutput(int i, HSTREAM mixer) {
    if (i < 0 || size_t(i) >= Out().Specs.size()) return;
    TOutputSpec& o = Out().Specs[size_t(i)];
    // Noted before anything is opened, so that an output that fails halfway can still be cleaned
    // up by the next FreeOutput.
    o.PrvMethod = o.Method;
    o.PrvDeviceIdx = o.DeviceIdx;
    o.PrvChan1 = o.Chan1;
    o.PrvChan2 = o.Chan2;
    if (!mixer) mixer = MainMix();
    try {
        switch (o.Method) {
        case 0: {
            BASS_DEVICEINFO info{};
            if (!BASS_GetDeviceInfo(DWORD(o.DeviceIdx), &info)) CheckBassError();
            // Another output may have the device open already; then it is shared, and the device
            // is not restarted below.
            const bool opened = !(info.flags & BASS_DEVICE_INIT);
            if (opened) {
                BASS_Init(o.DeviceIdx, DWORD(o.SampleFreq), 0, nullptr, nullptr);
                CheckBassError();
            }
            BASS_SetDevice(DWORD(o.DeviceIdx));
            CheckBassError();
            // Applies to streams created afterwards, so it must precede the stream.
            BASS_SetConfig(BASS_CONFIG_BUFFER, DWORD(o.BufSize));
            if (o.DeviceIdx != 0) {
                HSTREAM stream = 0;
                if (Config().DisableFP) {
                    // The float split is read by a 16-bit stream; the split
                    // is kept to be freed with the output.
                    const HSTREAM split =
                        BASS_Split_StreamCreate(mixer, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr);
                    CheckBassError();
                    BASS_CHANNELINFO mix{};
                    BASS_ChannelGetInfo(mixer, &mix);
                    // Same rate and channels as the mix, because the procedure converts sample for
                    // sample and does not resample. The split's handle itself travels as the user
                    // pointer.
                    stream = BASS_StreamCreate(mix.freq, mix.chans, o.Speakers, Float16OutputProc,
                                               reinterpret_cast<void*>(uintptr_t(split)));
                    if (!stream) {
                        // Read before the split is freed, since that call sets an error code of
                        // its own.
                        const int error = BASS_ErrorGetCode();
                        BASS_StreamFree(split);
                        throw EAudioException::CreateEC(error);
                    }
                    // A positive value as for JACK, but a stream here: SetDeviceVolume tests for
                    // method 0 first and so does not take it for an effect.
                    Out().Extra[size_t(i)] = int64_t(split);
                } else {
                    stream = BASS_Split_StreamCreate(mixer, o.Speakers | BASS_SAMPLE_FLOAT, nullptr);
                    CheckBassError();
                }
                {
                    std::unique_lock lock(Out().Lock);
                    Out().Streams[size_t(i)] = stream;
                }
                BASS_ChannelPlay(stream, FALSE); // a new stream: nothing to restart (a split cannot seek)
                CheckBassError();
                // A device opened here filled its buffer ahead with silence
                // before the split fed it; started again, it fills it from
                // the mix, which is then heard at once instead of after a
                // buffer of silence (a restart after a crash resumes on air
                // that much sooner).
                if (opened) {
                    BASS_Stop();
                    BASS_Start();
                    CheckBassError();
                }
                WatchDevices(); // a lost device comes back through DeviceLost
            }
            break;
        }
        case 1: { // the direct method, on ALSA
            // The mixer and split made below only decode and belong to the no-sound device.
            BASS_SetDevice(0);
            BASS_WASAPI_DEVICEINFO wi{};
            if (!BASS_WASAPI_GetDeviceInfo(DWORD(o.DeviceIdx), &wi)) CheckBassError();
            if (wi.flags & BASS_DEVICE_INPUT) throw EAudioException::CreateEC(-2);
            DWORD flags = BASS_WASAPI_AUTOFORMAT;
            if (o.EventDriven && !(wi.flags & BASS_DEVICE_LOOPBACK)) flags |= BASS_WASAPI_EVENT;
            if (o.Exclusive) flags |= BASS_WASAPI_EXCLUSIVE;
            if (!(wi.flags & BASS_DEVICE_INIT)) {
                void* user = reinterpret_cast<void*>(intptr_t(i));
                const float buffer = float(o.BufSize) / 1000.0f;
                // Exclusive mode is tried first when asked for, and shared mode after a failure;
                // the check below judges the last try.
                if (!BASS_WASAPI_Init(o.DeviceIdx, DWORD(o.SampleFreq), 2, flags, buffer, 0, WasapiOutputProc,
                                      user) &&
                    (flags & BASS_WASAPI_EXCLUSIVE)) {
                    ReportError(QStringLiteral("'%1' Unable to init device in exclusive mode, using shared.")
                                    .arg(GetOutputName(i)));
                    flags &= ~DWORD(BASS_WASAPI_EXCLUSIVE);
                    BASS_WASAPI_Init(o.DeviceIdx, DWORD(o.SampleFreq), 2, flags, buffer, 0, WasapiOutputProc,
                                     user);
                }
                CheckBassError();
            }
            BASS_WASAPI_SetDevice(DWORD(o.DeviceIdx));
            CheckBassError();
            // Read again, because the device may run at another rate or channel count than asked
            // for, and outMix must match what it really takes.
            BASS_WASAPI_GetDeviceInfo(DWORD(o.DeviceIdx), &wi);
            CheckBassError();
            const HSTREAM outMix =
                BASS_Mixer_StreamCreate(wi.mixfreq, wi.mixchans, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            CheckBassError();
            {
                std::unique_lock lock(Out().Lock);
                Out().Streams[size_t(i)] = outMix;
            }
            const HSTREAM split =
                BASS_Split_StreamCreate(mixer, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr);
            CheckBassError();
            // Stored negated, which tells SetDeviceVolume that this is a stream and not an effect
            // handle.
            Out().Extra[size_t(i)] = -int64_t(split);
            {
                std::shared_lock lock(Out().Lock);
                BASS_Mixer_StreamAddChannel(Out().Streams[size_t(i)], split, o.Speakers);
            }
            CheckBassError();
            if (!BASS_WASAPI_IsStarted()) {
                BASS_WASAPI_Start();
                CheckBassError();
            }
            BASS_WASAPI_SetNotify(WasapiNotify, nullptr);
            break;
        }
        case 2: { // the channel method, on JACK
            if (!BASS_ASIO_SetDevice(DWORD(o.DeviceIdx))) {
                BASS_ASIO_Init(o.DeviceIdx, 0);
                CheckAsioError();
            }
            // The lower channel gets the procedure and the higher is joined to it: Chan1 3 and
            // Chan2 2 give first 2, second 3. Equal numbers play on one channel.
            const DWORD first = DWORD(std::min(o.Chan1, o.Chan2)), second = DWORD(std::max(o.Chan1, o.Chan2));
            BASS_SetDevice(0);
            BASS_ASIO_SetDevice(DWORD(o.DeviceIdx));
            CheckAsioError();
            BASS_CHANNELINFO ci{};
            BASS_ChannelGetInfo(mixer, &ci);
            CheckBassError();
            // Channels cannot be enabled or joined while the device runs; other outputs on it
            // pause until the start below.
            if (BASS_ASIO_IsStarted()) BASS_ASIO_Stop();
            BASS_ASIO_SetRate(o.SampleFreq);
            CheckAsioError();
            void* user = reinterpret_cast<void*>(intptr_t(i));
            BASS_ASIO_ChannelEnable(FALSE, first, AsioOutputProc, user);
            CheckAsioError();
            if (second != first) {
                BASS_ASIO_ChannelJoin(FALSE, second, int(first));
                CheckAsioError();
            }
            // The channel runs at the mix's rate and the device at SampleFreq; BASSASIO converts
            // between them.
            BASS_ASIO_ChannelSetRate(FALSE, first, ci.freq);
            CheckAsioError();
            BASS_ASIO_ChannelSetFormat(FALSE, first, BASS_ASIO_FORMAT_FLOAT);
            CheckAsioError();
            BASS_ASIO_ChannelReset(FALSE, int(first), BASS_ASIO_RESET_PAUSE);
            CheckAsioError();
            const HSTREAM split =
                BASS_Split_StreamCreate(mixer, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr);
            CheckBassError();
            {
                std::unique_lock lock(Out().Lock);
                Out().Streams[size_t(i)] = split;
            }
            // The device reads this split directly with BASS_ChannelGetData, where the volume
            // attribute has no effect on the data, so the volume has to be an effect.
            Out().Extra[size_t(i)] = int64_t(BASS_ChannelSetFX(split, BASS_FX_BFX_VOLUME, 1));
            CheckBassError();
            BASS_ASIO_SetNotify(AsioNotify, nullptr);
            BASS_ASIO_Start(0, 1);
            CheckAsioError();
            break;
        }
        default:
            throw EAudioException::CreateEC(BASS_ERROR_ILLPARAM);
        }
        Out().Errors[size_t(i)] = 0;
    } catch (const EAudioException& e) {
        // The failure ends here: callers ask OutputError, and what was opened so far stays until
        // the next FreeOutput.
        Out().Errors[size_t(i)] = e.ErrCode;
    }
}

void TAudioInit::FreeOutput(int i) {
    if (i < 0 || size_t(i) >= Out().Specs.size()) return;
    const TOutputSpec& o = Out().Specs[size_t(i)];
    if (o.PrvMethod < 0 || o.PrvMethod > 2 || o.PrvDeviceIdx < 0) return;
    HSTREAM s = 0;
    {
        std::unique_lock lock(Out().Lock);
        // The exclusive lock waits for a read in progress; after the swap ReadOutput finds 0, so
        // the stream can be freed outside the lock.
        std::swap(s, Out().Streams[size_t(i)]);
    }
    if (s) BASS_StreamFree(s);
    if (o.PrvMethod == 0 && o.PrvDeviceIdx != 0) {
        // a 16-bit output's split goes after the stream that read it
        if (const int64_t split = std::exchange(Out().Extra[size_t(i)], 0); split > 0)
            BASS_StreamFree(HSTREAM(split));
        // the device stays open for other outputs on it; its stream is gone
        bool shared = false;
        for (size_t k = 0; k < Out().Specs.size(); ++k)
            shared |= int(k) != i && OutputStream(int(k)) && Out().Specs[k].PrvDeviceIdx == o.PrvDeviceIdx &&
                      Out().Specs[k].PrvMethod == 0;
        // BASS_Free acts on the thread's current device, so it may run only when the selection
        // succeeded.
        if (!shared && BASS_SetDevice(DWORD(o.PrvDeviceIdx))) BASS_Free();
        BASS_SetDevice(0);
    } else if (o.PrvMethod == 1) {
        const int64_t split = -std::exchange(Out().Extra[size_t(i)], 0);
        if (split > 0) BASS_StreamFree(HSTREAM(split));
        bool shared = false; // another output still plays through the device's procedure
        for (size_t k = 0; k < Out().Specs.size(); ++k)
            shared |= int(k) != i && OutputStream(int(k)) && Out().Specs[k].PrvDeviceIdx == o.PrvDeviceIdx &&
                      Out().Specs[k].PrvMethod == 1;
        if (!shared && BASS_WASAPI_SetDevice(DWORD(o.PrvDeviceIdx))) BASS_WASAPI_Free();
    } else if (o.PrvMethod == 2) {
        Out().Extra[size_t(i)] = 0; // went with the split
        if (BASS_ASIO_SetDevice(DWORD(o.PrvDeviceIdx))) {
            BASS_ASIO_Stop();
            if (o.PrvChan1 != -1)
                BASS_ASIO_ChannelReset(FALSE, o.PrvChan1, BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN);
            if (o.PrvChan2 != -1)
                BASS_ASIO_ChannelReset(FALSE, o.PrvChan2, BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN);
            BASS_ASIO_Start(0, 0); // the other outputs on the device go on
        }
    }
}

void TAudioInit::SetDeviceVolume(int idx, int vol) {
    std::shared_lock lock(Out().Lock);
    if (idx < 0 || size_t(idx) >= Out().Streams.size() || !Out().Streams[size_t(idx)]) return;
    const float value = float(vol) / 100.0f;
    const int64_t extra = Out().Extra[size_t(idx)];
    // For method 0 the played stream carries the volume itself. Otherwise the sign of Extra
    // decides: below 0 a stream, above 0 an effect.
    if (Out().Specs[size_t(idx)].PrvMethod == 0 || extra == 0)
        BASS_ChannelSetAttribute(Out().Streams[size_t(idx)], BASS_ATTRIB_VOL, value);
    else if (extra < 0) // ALSA: the split feeding the output's mixer
        BASS_ChannelSetAttribute(DWORD(-extra), BASS_ATTRIB_VOL, value);
    else { // JACK: the volume effect on the split
        // Channel 0 sets the volume for all channels at once; vol 80 gives 0.8.
        const BASS_BFX_VOLUME p{0, value};
        BASS_FXSetParameters(HFX(extra), &p);
    }
}

void TAudioInit::UnloadBass() {
    // Outputs go first, as closing them still needs their devices; device 0 with the decoding
    // streams is freed last.
    for (int i = 0; i < int(Out().Specs.size()); ++i)
        FreeOutput(i);
    BASS_ASIO_Stop();
    BASS_ASIO_Free();
    BASS_SetDevice(0);
    BASS_Stop();
    BASS_Free();
}

void TAudioInit::DeviceLost(int outputIndex, const QString& deviceName, int delayMs) {
    QString text = QStringLiteral("Playback device disconnected (%1). Sound processing stopped. ")
                       .arg(GetOutputName(outputIndex));
    if (outputIndex == 0 || outputIndex == 1)
        text += QStringLiteral("Attempt to reinit device (%1).").arg(deviceName);
    ReportError(text);
    if (outputIndex == 0 || outputIndex == 1) {
        auto* t = new TReinitThread(outputIndex, delayMs); // frees itself when done
        t->FreeOnTerminate = true;
        t->Start();
    }
}

TReinitThread::TReinitThread(int idx, int delayMs) : TThread("ReinitThread"), FIdx(idx), FDelay(delayMs) {}

QString TReinitThread::Err() const {
    std::lock_guard lock(FErrLock);
    return FErr;
}

void TReinitThread::Execute() {
    // The wait runs on this thread so that the main thread stays free; the reopening itself is
    // done there.
    std::this_thread::sleep_for(std::chrono::milliseconds(FDelay));
    // Copied, because the thread frees itself and may be gone when the queued call runs.
    const int idx = FIdx;
    // queued, not waited for: the main thread may itself be waiting for workers
    QueueInMainThread([idx] {
        try {
            TAudioInit::InitAllOutputs(idx);
            const int err = TAudioInit::OutputError(idx);
            // InitOutput keeps its audio exceptions to itself and stores the code; it is thrown
            // again here so that a failure is reported and OnReinit is left out.
            if (err) throw EAudioException::CreateEC(err);
            if (AudioEngineHooks().OnReinit) AudioEngineHooks().OnReinit();
        } catch (const EAudioException& e) {
            ReportError(QStringLiteral("Unable to reinit device: %1").arg(QString::fromUtf8(e.what())));
        }
    });
}

// ---- lost devices -----------------------------------------------------------------
int TAudioInit::OutputOfDevice(DWORD device) {
    const TOutputs& o = Out();
    // Goes by the settings last opened and gives the first match, or -1. Device 0 matches nothing.
    for (size_t i = 0; i < o.Specs.size(); ++i)
        if (o.Specs[i].PrvMethod >= 0 && o.Specs[i].PrvDeviceIdx == int(device) && device != 0) return int(i);
    return -1;
}

namespace {
// The sound layer's notification thread: only hands the loss to the main thread.
void DeviceNotify(DWORD notify, DWORD device, void*) {
    if (device & 0x80000000u) return; // a recording device: the inputs report their own errors
    if (notify != BASS_DEVNOTIFY_DISABLED && notify != BASS_DEVNOTIFY_FAIL) return;
    const int delay = notify == BASS_DEVNOTIFY_DISABLED ? 5000 : 10;
    QueueInMainThread([device, delay] {
        // Looked up on the main thread, as the specs have no lock.
        const int idx = TAudioInit::OutputOfDevice(device);
        if (idx < 0) return;
        BASS_DEVICEINFO info{};
        const QString name =
            BASS_GetDeviceInfo(device, &info) && info.name ? QString::fromUtf8(info.name) : QString();
        TAudioInit::DeviceLost(idx, name, delay);
    });
}
} // namespace

namespace {
// The direct method's notification thread: only hands the loss to the main thread.
void WasapiNotify(DWORD notify, DWORD device, void*) {
    if (notify != BASS_WASAPI_NOTIFY_DISABLED && notify != BASS_WASAPI_NOTIFY_FAIL) return;
    const int delay = notify == BASS_WASAPI_NOTIFY_DISABLED ? 5000 : 10;
    BASS_WASAPI_DEVICEINFO info{};
    if (!BASS_WASAPI_GetDeviceInfo(device, &info) || (info.flags & BASS_DEVICE_INPUT)) return;
    // Copied into strings here, since the pointers in info belong to the sound layer and the
    // queued call runs later.
    const QString id = QString::fromUtf8(info.id ? info.id : "");
    const QString name = QString::fromUtf8(info.name ? info.name : "");
    QueueInMainThread([id, name, delay] {
        const std::vector<TOutputSpec>& specs = Out().Specs;
        // Matches by device ID, ignoring case, rather than by index; an ID that no output uses is
        // passed over.
        for (size_t i = 0; i < specs.size(); ++i)
            if (specs[i].Method == 1 && specs[i].DeviceID.compare(id, Qt::CaseInsensitive) == 0) {
                TAudioInit::DeviceLost(int(i), name, delay);
                return;
            }
    });
}

// The channel method's notifications: a changed rate is shown; the server's
// loss leaves the outputs as they are.
void AsioNotify(DWORD notify, void*) {
    if (notify != BASS_ASIO_NOTIFY_RATE) return;
    ReportError(QStringLiteral("ASIO Device sample rate changed. Device: %1").arg(BASS_ASIO_GetDevice()));
}
} // namespace

void TAudioInit::WatchDevices() {
    BASS_SetDeviceNotify(DeviceNotify, nullptr);
}

} // namespace kx
