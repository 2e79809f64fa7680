#pragma once
// The audio graph of the process: the decoding mixers everything audible
// passes through, the configured outputs that pull the main mix, and the
// three live inputs. Everything here runs on the main thread unless a
// function says otherwise.

#include "audio/KxInput.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kx {

class EAudioException : public std::runtime_error {
public:
    explicit EAudioException(const QString& msg, int code = 0)
        : std::runtime_error(msg.toStdString()), ErrCode(code) {}
    static EAudioException CreateEC(int code) {
        return EAudioException(QStringLiteral("Audio engine error: %1").arg(code), code);
    }
    int ErrCode;
};

// Raises EAudioException with the last sound-layer error unless 0 or ALREADY.
void CheckBassError();
// The same for the channel method's (JACK's) own last error.
void CheckAsioError();
QString GetOutputName(int index);
int64_t GetLastMixTick();
// When the main mix was made (GetTicks64), 0 before: its position against
// the time since then shows how far the output clock drifts.
int64_t GetMainMixCreatedTick();

// ---- the mixing graph -------------------------------------------------------
struct TAudioInitConfig {
    int MixerFreq = 48000;
    bool ProduceSilence = false;
    bool MicLocalMute = false;
    bool SeparateMicAndMusicDSP = false;
    bool LogVolumeCurve = false;
    bool UseHPF = false;
    int HPFCutOffFreq = 60;
    bool UseLPF = false;
    int LPFCutOffFreq = 15000;
    bool EnableVideo = true; // video items play their sound
    // Sound-layer device outputs carry 16-bit samples: the float mix is
    // converted (rounded, clamped to full scale) before the device gets it.
    bool DisableFP = false;
};

// The 16-bit conversion of such an output: round(x * 32768) clamped to
// -32768..32767.
void FloatTo16(const float* src, int16_t* dst, size_t samples);

// One configured output (from the system settings' output devices).
struct TOutputSpec {
    int Method = -1; // -1 none, 0 sound layer device, 1 ALSA, 2 JACK
    int DeviceIdx = 0;
    int SampleFreq = 48000;
    DWORD Speakers = 0;
    int BufSize = 500; // ms
    int Chan1 = 0, Chan2 = 1;
    int DevType = 0; // non-zero: not opened here
    QString DeviceID;
    bool EventDriven = false; // ALSA: the procedure is asked as the device needs data
    bool Exclusive = false;   // ALSA: the hardware device alone (falls back to shared)
    int PrvMethod = -1, PrvDeviceIdx = -1, PrvChan1 = -1, PrvChan2 = -1; // what InitOutput opened
};

class TOutputDevice;
// A configured output device (system settings) as the graph opens it; the
// device is found by its interface name when byInterface is set.
TOutputSpec OutputSpecOf(const TOutputDevice& d, bool byInterface);

// Lets the settings find devices through the sound layer's device lists
// (every program that opens configured devices installs it at start).
void InstallSoundDeviceLister();

class TAudioInit {
public:
    // The outputs InitAllOutputs opens (the main window passes the system
    // settings' output devices).
    static void SetOutputs(const std::vector<TOutputSpec>& outputs);
    static std::vector<TOutputSpec> Outputs();
    static void InitAllOutputs(int nOutput);
    static void InitOutput(int i, HSTREAM mixer);
    static void FreeOutput(int i);
    static void SetDeviceVolume(int idx, int vol);
    static HSTREAM OutputStream(int i);
    static int OutputError(int i);
    static void UnloadBass();
    // A lost output device (main thread): logs it and, for Main and Monitor,
    // re-initialises it after delayMs on a TReinitThread.
    static void DeviceLost(int outputIndex, const QString& deviceName, int delayMs);
    // Binds the configuration and sets the sound layer's options.
    static void AudioInit(const TAudioInitConfig& config);
    // A copy: the level and archive threads read it while the settings
    // window's apply replaces it on the main thread.
    static TAudioInitConfig Config();
    static void InitMixerChannel();
    static void UpdateMixerChannelFlags();
    static void FreeMixerChannel();
    static void AssignMainDSP();
    static void ApplyMainDSP(DWORD chan);
    // Adds, updates or removes the filters of the main mix. Effects the
    // sound layer does not offer leave the mix unfiltered.
    static void AddLPF();
    static void AddHPF();
    // Open-dialog filter: "mp3/ogg|*.mp3;*.ogg".
    static QString GetDialogFilter(const QStringList& extensions);

    // The formats the decoder offers (FFmpeg's demuxers take the place of
    // add-on files); path is kept for callers and not searched.
    static void EnumPlugins(const QString& path);
    static QStringList Plugins();

    static HSTREAM MainMix();
    static HSTREAM MusicMixer();
    static HSTREAM MicMixer();
    static HSTREAM MicSplit();
    static HSTREAM DspStream();

    // The three live inputs: 0 microphone, 1 and 2 the line inputs.
    static void InitInputs();
    static void InitInput(std::unique_ptr<TKxInput>& input, int idx);
    static TKxInput* Input(int idx);
    static void FreeInputs();
    // Registers for device-loss notices of the sound layer (InitOutput does
    // it for every output it opens): a lost output device is handed to
    // DeviceLost on the main thread.
    static void WatchDevices();
    // The output index a lost sound-layer device belongs to; -1 when none.
    static int OutputOfDevice(DWORD device);
};

// Re-initialises one output after a delay: sleeps on its own thread, then
// re-opens the output and runs the re-init hook on the main thread.
class TReinitThread : public TThread {
public:
    TReinitThread(int idx, int delayMs);
    QString Err() const;

protected:
    void Execute() override;

private:
    int FIdx, FDelay;
    QString FErr;
    mutable std::mutex FErrLock;
};

} // namespace kx
