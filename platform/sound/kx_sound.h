#pragma once
// The sound layer's C-style facade: 32-bit handles (0 = failure), a
// thread-local last error (BASS_ErrorGetCode; a successful call sets it to 0)
// and a thread-local current device (BASS_SetDevice).
//
// Every channel produces 32-bit float samples inside; the format flags only
// choose what BASS_ChannelGetData hands out (float, 16-bit or 8-bit).
// Positions and lengths are bytes in that output format; -1 is unknown.
//
// Threads: every function may be called from any thread. DSP procedures,
// stream procedures and mixing-time syncs run on the thread that pulls the
// graph (the render thread of a device, or whoever calls BASS_ChannelGetData
// on a decoding channel) and must be short: they may call back into this
// layer but must not wait for other threads. Other syncs are delivered on
// the layer's notification thread once the audio has been rendered; with the
// manual no-sound clock they are delivered at the end of BASS_NoSoundPump or
// BASS_ChannelGetData on the calling thread, so tests see them in order.
//
// Device 0 is the no-sound device. BASS_Init(0, rate, 0, …) starts its real-
// time pump thread; BASS_Init(0, rate, BASS_DEVICE_NOSOUND_MANUAL, …) leaves
// it to BASS_NoSoundPump(ms), which the test harness calls on virtual time
// (see kx_soundcapture.h for recording what device 0 plays).

#include <cstdint>

using DWORD = uint32_t;
using QWORD = uint64_t;
using BOOL = int;
using HSTREAM = DWORD;
using HSYNC = DWORD;
using HDSP = DWORD;
using HFX = DWORD;
using HPLUGIN = DWORD;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// ---- error codes -----------------------------------------------------------
enum : int {
    BASS_OK = 0,
    BASS_ERROR_MEM = 1,
    BASS_ERROR_FILEOPEN = 2,
    BASS_ERROR_DRIVER = 3,
    BASS_ERROR_HANDLE = 5,
    BASS_ERROR_FORMAT = 6,
    BASS_ERROR_POSITION = 7,
    BASS_ERROR_INIT = 8,
    BASS_ERROR_START = 9,
    BASS_ERROR_ALREADY = 14,
    BASS_ERROR_NOTAUDIO = 17,
    BASS_ERROR_NOCHAN = 18,
    BASS_ERROR_ILLTYPE = 19,
    BASS_ERROR_ILLPARAM = 20,
    BASS_ERROR_DEVICE = 23,
    BASS_ERROR_NOPLAY = 24,
    BASS_ERROR_FREQ = 25,
    BASS_ERROR_NOTFILE = 27,
    BASS_ERROR_EMPTY = 31,
    BASS_ERROR_NOFX = 34,
    BASS_ERROR_NOTAVAIL = 37,
    BASS_ERROR_DECODE = 38,
    BASS_ERROR_DX = 39,
    BASS_ERROR_TIMEOUT = 40,
    BASS_ERROR_FILEFORM = 41,
    BASS_ERROR_SPEAKER = 42,
    BASS_ERROR_CODEC = 44,
    BASS_ERROR_ENDED = 45,
    BASS_ERROR_BUSY = 46,
    BASS_ERROR_UNKNOWN = -1,
};

// ---- configuration options -------------------------------------------------
enum : DWORD {
    BASS_CONFIG_BUFFER = 0,
    BASS_CONFIG_UPDATEPERIOD = 1,
    BASS_CONFIG_CURVE_VOL = 7,
    BASS_CONFIG_FLOATDSP = 9,
    BASS_CONFIG_NET_TIMEOUT = 11,
    BASS_CONFIG_NET_BUFFER = 12,
    BASS_CONFIG_NET_PREBUF = 15,
    BASS_CONFIG_NET_AGENT = 16,
    BASS_CONFIG_NET_PROXY = 17,
    BASS_CONFIG_NET_PLAYLIST = 21,
    BASS_CONFIG_DEV_DEFAULT = 36,
    BASS_CONFIG_NET_READTIMEOUT = 37,
    BASS_CONFIG_HANDLES = 41, // read only: the handles in use (streams, mixers, splits)
    BASS_CONFIG_UNICODE = 42,
    BASS_CONFIG_SRC = 43,
    BASS_CONFIG_ASYNCFILE_BUFFER = 45,
    BASS_CONFIG_MF_VIDEO = 48,
    BASS_CONFIG_SPLIT_BUFFER = 0x10610, // ms of audio each split keeps for its reader
};

// ---- flags -----------------------------------------------------------------
enum : DWORD {
    BASS_SAMPLE_8BITS = 1,
    BASS_SAMPLE_MONO = 2,
    BASS_SAMPLE_LOOP = 4,
    BASS_SAMPLE_FLOAT = 0x100,
    BASS_STREAM_PRESCAN = 0x800, // index every packet at open: exact length and seeks at once
    BASS_STREAM_AUTOFREE = 0x40000,
    BASS_STREAM_DECODE = 0x200000,
    BASS_ASYNCFILE = 0x40000000,
    BASS_UNICODE = 0x80000000, // the file name is UTF-16 (else UTF-8)

    BASS_SPEAKER_FRONT = 0x1000000, // speaker pairs 1…4 in bits 24-26
    BASS_SPEAKER_REAR = 0x2000000,
    BASS_SPEAKER_CENLFE = 0x3000000,
    BASS_SPEAKER_REAR2 = 0x4000000,
    BASS_SPEAKER_PAIRMASK = 0x7000000,
    BASS_SPEAKER_LEFT = 0x10000000, // only the left or right speaker of the pair
    BASS_SPEAKER_RIGHT = 0x20000000,

    // mixers (creation flags)
    BASS_MIXER_END = 0x10000,     // end when every source has ended
    BASS_MIXER_NONSTOP = 0x20000, // produce silence instead of stalling
    // mixer sources
    BASS_MIXER_CHAN_LIMIT = 0x4000,     // the mixer stops at this source's end (stalls on it)
    BASS_MIXER_CHAN_MATRIX = 0x10000,   // route with a matrix (BASS_Mixer_ChannelSetMatrix)
    BASS_MIXER_CHAN_PAUSE = 0x20000,    // the source is paused in the mixer
    BASS_MIXER_CHAN_DOWNMIX = 0x400000, // mix channels down (or up) to the mixer's
    // splits
    BASS_SPLIT_SLAVE = 0x1000, // only reads what the other splits of the source pull

    // devices
    BASS_DEVICE_DSOUND = 0x40000,
    BASS_DEVICE_SPEAKERS = 0x800,
    BASS_DEVICE_NOSOUND_MANUAL = 0x10000000, // device 0: no pump thread; BASS_NoSoundPump drives it
};

// STREAMPROC return flag: the stream has ended.
enum : DWORD { BASS_STREAMPROC_END = 0x80000000 };

// ---- sync kinds --------------------------------------------------------------
enum : DWORD {
    BASS_SYNC_POS = 0,
    BASS_SYNC_END = 2,
    BASS_SYNC_META = 4,
    BASS_SYNC_SLIDE = 5,
    BASS_SYNC_STALL = 6,
    BASS_SYNC_FREE = 8,
    BASS_SYNC_OGG_CHANGE = 12,
    BASS_SYNC_MIXTIME = 0x40000000, // run at once on the thread that renders
    BASS_SYNC_ONETIME = 0x80000000, // removed after it fired once
};

// ---- attributes ---------------------------------------------------------------
enum : DWORD {
    BASS_ATTRIB_FREQ = 1,
    BASS_ATTRIB_VOL = 2,
    BASS_ATTRIB_PAN = 3,
    BASS_ATTRIB_TEMPO = 0x10000,
    BASS_ATTRIB_TEMPO_PITCH = 0x10001,
    BASS_ATTRIB_TEMPO_FREQ = 0x10002,
    BASS_SLIDE_LOG = 0x1000000, // slide on the volume curve whatever BASS_CONFIG_CURVE_VOL says
};

// ---- position modes -------------------------------------------------------------
enum : DWORD {
    BASS_POS_BYTE = 0,
    BASS_POS_MIXER_RESET = 0x10000, // BASS_Mixer_ChannelSetPosition: also flush the mixer
    BASS_POS_DECODE = 0x10000000,   // the decoder's position rather than what was heard
};

// ---- BASS_ChannelGetData ------------------------------------------------------
enum : DWORD {
    BASS_DATA_AVAILABLE = 0,
    BASS_DATA_FLOAT = 0x40000000,
    BASS_DATA_FFT256 = 0x80000000,
    BASS_DATA_FFT512 = 0x80000001,
    BASS_DATA_FFT1024 = 0x80000002,
    BASS_DATA_FFT2048 = 0x80000003,
    BASS_DATA_FFT_INDIVIDUAL = 0x10,
};

enum : DWORD { BASS_LEVEL_MONO = 1, BASS_LEVEL_STEREO = 2, BASS_LEVEL_RMS = 4 };

// ---- BASS_ChannelIsActive -------------------------------------------------------
enum : DWORD {
    BASS_ACTIVE_STOPPED = 0,
    BASS_ACTIVE_PLAYING = 1,
    BASS_ACTIVE_STALLED = 2,
    BASS_ACTIVE_PAUSED = 3
};

// ---- file positions (BASS_StreamGetFilePosition) ------------------------------
enum : DWORD {
    BASS_FILEPOS_CURRENT = 0,
    BASS_FILEPOS_DOWNLOAD = 1,
    BASS_FILEPOS_END = 2,
    BASS_FILEPOS_START = 3,
    BASS_FILEPOS_CONNECTED = 4,
    BASS_FILEPOS_BUFFER = 5,
    BASS_FILEPOS_WMA_BUFFER = 1000, // a Windows Media stream's buffering, in percent
};

// ---- channel types (BASS_CHANNELINFO::ctype) -----------------------------------
enum : DWORD {
    BASS_CTYPE_STREAM = 0x10000,
    BASS_CTYPE_STREAM_OGG = 0x10002,
    BASS_CTYPE_STREAM_MP1 = 0x10003,
    BASS_CTYPE_STREAM_MP2 = 0x10004,
    BASS_CTYPE_STREAM_MP3 = 0x10005,
    BASS_CTYPE_STREAM_AIFF = 0x10006,
    BASS_CTYPE_STREAM_WMA = 0x10300,
    BASS_CTYPE_STREAM_MIXER = 0x10800,
    BASS_CTYPE_STREAM_SPLIT = 0x10801,
    BASS_CTYPE_STREAM_FLAC = 0x10900,
    BASS_CTYPE_STREAM_AAC = 0x10b00,
    BASS_CTYPE_STREAM_MP4 = 0x10b01,
    BASS_CTYPE_STREAM_OPUS = 0x11200,
    BASS_CTYPE_STREAM_OTHER = 0x1f000, // any other format FFmpeg decodes
    BASS_CTYPE_STREAM_WAV = 0x40000,
    BASS_CTYPE_STREAM_WAV_PCM = 0x50001,
    BASS_CTYPE_STREAM_WAV_FLOAT = 0x50003,
};

// ---- envelopes ---------------------------------------------------------------
enum : DWORD { BASS_MIXER_ENV_FREQ = 1, BASS_MIXER_ENV_VOL = 2, BASS_MIXER_ENV_PAN = 3 };

// ---- tags --------------------------------------------------------------------------
enum : DWORD {
    BASS_TAG_ID3 = 0,
    BASS_TAG_ID3V2 = 1,
    BASS_TAG_OGG = 2,
    BASS_TAG_HTTP = 3,
    BASS_TAG_ICY = 4,
    BASS_TAG_META = 5,
    BASS_TAG_WMA = 8 // a Windows Media stream's header tags, "key=value\0…\0"
};

struct BASS_CHANNELINFO {
    DWORD freq;
    DWORD chans;
    DWORD flags;
    DWORD ctype;
    DWORD origres; // bits per sample of the source (0 = unknown / compressed)
    HPLUGIN plugin;
    DWORD sample;
    const char* filename; // UTF-8; valid while the channel lives
};

struct BASS_DEVICEINFO {
    const char* name;
    const char* driver;
    DWORD flags;
};
// LOOPBACK: an input that records what an output plays (a PulseAudio monitor).
enum : DWORD {
    BASS_DEVICE_ENABLED = 1,
    BASS_DEVICE_DEFAULT = 2,
    BASS_DEVICE_INIT = 4,
    BASS_DEVICE_LOOPBACK = 8
};

struct BASS_MIXER_NODE {
    QWORD pos; // bytes of the mixer's output, counted from the source's start in the mixer
    float value;
};

typedef DWORD(STREAMPROC)(HSTREAM handle, void* buffer, DWORD length, void* user);
typedef void(DSPPROC)(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
typedef void(SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void* user);

// Special stream procedures for BASS_StreamCreate.
#define STREAMPROC_DUMMY ((STREAMPROC*)0)
#define STREAMPROC_PUSH ((STREAMPROC*)(intptr_t)-1)

// ---- library, devices, configuration -----------------------------------------------
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
BOOL BASS_Free();
BOOL BASS_Start();
BOOL BASS_Stop();
BOOL BASS_SetDevice(DWORD device);
DWORD BASS_GetDevice();
BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
int BASS_ErrorGetCode();
BOOL BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option);
BOOL BASS_SetConfigPtr(DWORD option, const void* value);
const void* BASS_GetConfigPtr(DWORD option);
DWORD BASS_GetVersion();
// The share of real time the devices' rendering takes, in percent: time
// spent rendering the device mixes over the duration of what they rendered,
// measured per second of audio (0 until the first second has played).
float BASS_GetCPU();
DWORD BASS_FX_GetVersion();
// Tempo detection on a decoding channel: reads from startSec to endSec
// (the whole channel when it is shorter than startSec) and returns the beats
// per minute within LOWORD(minMaxBPM) … HIWORD(minMaxBPM) (a tempo outside
// is halved or doubled into it), or -1 with the error set: BASS_ERROR_HANDLE,
// BASS_ERROR_NOTAVAIL (not a decoding channel), BASS_ERROR_UNKNOWN (no tempo
// found, e.g. silence). BASS_FX_FREESOURCE in flags frees the channel at the
// end. proc (may be null) gets the percentage read. Any thread.
enum : DWORD { BASS_FX_FREESOURCE = 0x10000 };
typedef void(BPMPROGRESSPROC)(DWORD chan, float percent, void* user);
float BASS_FX_BPM_DecodeGet(DWORD chan, double startSec, double endSec, DWORD minMaxBPM, DWORD flags,
                            BPMPROGRESSPROC* proc, void* user);
// FFmpeg decodes every format itself; there are no format add-ons to load.
HPLUGIN BASS_PluginLoad(const void* file, DWORD flags);

// Device 0 with the manual clock: renders ms of audio on the calling thread
// (what is played on device 0 goes to the capture, if any), then delivers
// pending syncs and frees auto-freed channels. FALSE when device 0 is not
// initialised with BASS_DEVICE_NOSOUND_MANUAL.
BOOL BASS_NoSoundPump(DWORD ms);
// Milliseconds device 0 has rendered since BASS_Init.
QWORD BASS_NoSoundGetTime();

// ---- streams -------------------------------------------------------------------------
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
BOOL BASS_StreamFree(HSTREAM handle);
// Push streams: queues length bytes (BASS_STREAMPROC_END in length ends the
// stream after them); returns the bytes queued, or -1.
DWORD BASS_StreamPutData(HSTREAM handle, const void* buffer, DWORD length);
QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);

// ---- channels ----------------------------------------------------------------------------
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
DWORD BASS_ChannelGetDevice(DWORD handle);
// Reads length bytes (plus the BASS_DATA_FLOAT flag for float data from a
// 16-bit channel), or an FFT (BASS_DATA_FFT…: N/2 magnitudes as floats).
// On a dummy stream it runs the stream's DSP chain over the caller's buffer.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
// Level of the next `length` seconds (peak, or RMS with BASS_LEVEL_RMS).
BOOL BASS_ChannelGetLevelEx(DWORD handle, float* levels, float length, DWORD flags);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
const char* BASS_ChannelGetTags(DWORD handle, DWORD tags);
DWORD BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
BOOL BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time);
BOOL BASS_ChannelIsSliding(DWORD handle, DWORD attrib);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority);
BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp);
// Effects are provided by effect back-ends registered with
// kx::sound::RegisterFxType (kx_soundcore.h); an unknown type is BASS_ERROR_ILLTYPE.
HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority);
BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx);
BOOL BASS_FXSetParameters(HFX handle, const void* params);
BOOL BASS_FXGetParameters(HFX handle, void* params);

// ---- mixers --------------------------------------------------------------------------------
HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags);
BOOL BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD channel, DWORD flags);
// start: delay in mixer bytes before the source begins; length: mixer bytes
// after which the source ends (0 = no limit).
BOOL BASS_Mixer_StreamAddChannelEx(HSTREAM handle, DWORD channel, DWORD flags, QWORD start, QWORD length);
BOOL BASS_Mixer_ChannelRemove(DWORD handle);
DWORD BASS_Mixer_ChannelFlags(DWORD handle, DWORD flags, DWORD mask);
HSTREAM BASS_Mixer_ChannelGetMixer(DWORD handle);
QWORD BASS_Mixer_ChannelGetPosition(DWORD handle, DWORD mode);
BOOL BASS_Mixer_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
// Syncs on a source; mixing-time syncs run at the exact sample in the mixer.
HSYNC BASS_Mixer_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_Mixer_ChannelRemoveSync(DWORD handle, HSYNC sync);
BOOL BASS_Mixer_ChannelSetEnvelope(DWORD handle, DWORD type, const BASS_MIXER_NODE* nodes, DWORD count);
// matrix: mixer channels rows × source channels columns of floats; nullptr
// clears it.
BOOL BASS_Mixer_ChannelSetMatrix(DWORD handle, const float* matrix);

// ---- splits -----------------------------------------------------------------------------------
// chanmap: source channel per output channel, ending with -1; nullptr = all.
HSTREAM BASS_Split_StreamCreate(DWORD channel, DWORD flags, const int* chanmap);
// A split: empties its buffer. A source: empties every split of it.
BOOL BASS_Split_StreamReset(DWORD handle);
DWORD BASS_Split_StreamGetSource(HSTREAM handle);
// Bytes waiting in the split's buffer.
DWORD BASS_Split_StreamGetAvailable(HSTREAM handle);

// ==== effects, analysis, real devices and recording ===========================================
//
// Analysis (BASS_ChannelGetData with BASS_DATA_FFT512/1024/2048): the channels
// are averaged to mono, multiplied by a symmetric Hann window
// w[i] = 0.5 − 0.5·cos(2πi/(N−1)), transformed, and N/2 magnitudes
// |X[k]|·2/N are returned (bin k is k·rate/N Hz). A full-scale sine centred on
// a bin therefore reads about 0.5 (the Hann window's coherent gain); its
// neighbours read about 0.25. Levels (BASS_ChannelGetLevelEx): peak = largest
// |sample|, RMS = sqrt(mean of squares), both on the linear 0…1 scale.
//
// Effects for BASS_ChannelSetFX. lChannel selects the channels an effect
// works on: −1 or 0 all of them, otherwise a bit mask (bit 0 = first channel).
enum : DWORD {
    BASS_FX_BFX_VOLUME = 0x10003,      // BASS_BFX_VOLUME
    BASS_FX_BFX_PEAKEQ = 0x10004,      // BASS_BFX_PEAKEQ, one band per lBand
    BASS_FX_BFX_LPF = 0x10006,         // BASS_BFX_LPF
    BASS_FX_BFX_COMPRESSOR2 = 0x10011, // BASS_BFX_COMPRESSOR2
    BASS_FX_BFX_BQF = 0x10013,         // BASS_BFX_BQF
};
enum : int { BASS_BFX_CHANALL = -1 };
// Biquad kinds (BASS_BFX_BQF::lFilter), the usual cookbook shapes.
enum : int {
    BASS_BFX_BQF_LOWPASS = 0,
    BASS_BFX_BQF_HIGHPASS = 1,
    BASS_BFX_BQF_BANDPASS = 2,   // constant skirt gain
    BASS_BFX_BQF_BANDPASS_Q = 3, // constant 0 dB peak gain
    BASS_BFX_BQF_NOTCH = 4,
    BASS_BFX_BQF_ALLPASS = 5,
    BASS_BFX_BQF_PEAKINGEQ = 6,
    BASS_BFX_BQF_LOWSHELF = 7,
    BASS_BFX_BQF_HIGHSHELF = 8,
};
struct BASS_BFX_VOLUME {
    int lChannel;
    float fVolume; // linear gain, 1 = unchanged
};
// A peaking band: the width is fQ when above 0, else fBandwidth octaves.
// The same response as ffmpeg's "equalizer" with width_type o (or q).
struct BASS_BFX_PEAKEQ {
    int lBand; // 0, 1, …: setting a new band adds it
    float fBandwidth;
    float fQ;
    float fCenter; // Hz
    float fGain;   // dB, −15…15
    int lChannel;
};
// Second-order low-pass: Q = fResonance/√2, so 1.0 is maximally flat.
struct BASS_BFX_LPF {
    float fResonance;
    float fCutOffFreq; // Hz
    int lChannel;
};
// Feed-forward compressor on the peak of the selected channels.
struct BASS_BFX_COMPRESSOR2 {
    float fGain;      // dB of make-up gain
    float fThreshold; // dBFS
    float fRatio;     // ≥ 1
    float fAttack;    // ms
    float fRelease;   // ms
    int lChannel;
};
// A biquad: the width is fQ when above 0, else fBandwidth octaves; shelves use
// fS (slope) when above 0. The same response as ffmpeg's biquad filters.
struct BASS_BFX_BQF {
    int lFilter;
    float fCenter; // Hz
    float fGain;   // dB (peaking and shelves)
    float fBandwidth;
    float fQ;
    float fS;
    int lChannel;
};

// Real outputs and inputs (PulseAudio through libpulse, ALSA through RtAudio,
// JACK through libjack). Output devices 1, 2, … of BASS_Init and
// BASS_GetDeviceInfo and input devices 0, 1, … of the BASS_Record… calls
// are every device of the PulseAudio, ALSA and JACK back-ends in that order;
// BASS_DEVICEINFO::driver is "pulse:<name>", "alsa:<name>" or "jack:<client>".
// PulseAudio devices are the server's sinks and sources (its monitors flagged
// BASS_DEVICE_LOOPBACK), its defaults flagged BASS_DEVICE_DEFAULT.
// The list is read again when device 1 (outputs) or 0 (inputs) is asked for.
//
// Losing a device (its server gone, its sink or source removed) is reported
// within a second, a callback silent too long (a JACK server that hangs:
// 1.5 s) once that time has passed, to the procedure set with
// BASS_SetDeviceNotify, on the layer's notification thread (must be short).
enum : DWORD { BASS_DEVNOTIFY_DISABLED = 1, BASS_DEVNOTIFY_FAIL = 0x100 };
typedef void(DEVNOTIFYPROC)(DWORD notify, DWORD device, void* user);
BOOL BASS_SetDeviceNotify(DEVNOTIFYPROC* proc, void* user);

// Recording: the procedure gets blocks of the format asked for (16-bit, or
// float with BASS_SAMPLE_FLOAT) on the recording's own thread; returning
// FALSE stops it. Without a procedure the data is read with
// BASS_ChannelGetData. BASS_ChannelIsActive is BASS_ACTIVE_STALLED while no
// data is waiting.
using HRECORD = DWORD;
typedef BOOL(RECORDPROC)(HRECORD handle, const void* buffer, DWORD length, void* user);
BOOL BASS_RecordInit(int device); // -1 = the default input
BOOL BASS_RecordSetDevice(DWORD device);
DWORD BASS_RecordGetDevice();
BOOL BASS_RecordGetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user);
BOOL BASS_RecordFree();

// ---- encoding, casting, the stream server, URL streams -------------------------------------
#include "platform/sound/kx_soundenc.h"

// ---- the direct (WASAPI) and channel (ASIO) output methods ------------------------------------
#include "platform/sound/kx_soundwasapi.h"

// ---- effect plug-ins (LADSPA) ------------------------------------------------------------------
#include "platform/sound/kx_soundvst.h"
