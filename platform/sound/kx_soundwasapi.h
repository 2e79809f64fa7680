#pragma once
// The direct output and input method (BASS_WASAPI_…) on ALSA, and the
// low-latency channel method (BASS_ASIO_…) on JACK. Included by kx_sound.h.
//
// WASAPI devices 0, 1, … are the ALSA outputs, then the ALSA inputs (flagged
// BASS_DEVICE_INPUT); BASS_WASAPI_DEVICEINFO::id is "alsa:<name>". The list
// is read again when device 0 is asked for. Each initialised device has a
// thread of its own that calls the WASAPIPROC: an output's procedure fills
// float frames ahead of the device (the device callback only copies), an
// input's procedure gets float blocks as they arrive. A lost device is
// reported to the BASS_WASAPI_SetNotify procedure within a second with
// BASS_WASAPI_NOTIFY_FAIL, on the layer's notification thread.
//
// ASIO devices 0, 1, … are the JACK clients that have ports (normally one:
// "system", the server's own); BASS_ASIO_DEVICEINFO::driver is "jack:<client>".
// Its input and output channels are that client's ports. JACK keeps one rate,
// so BASS_ASIO_SetRate and BASS_ASIO_ChannelSetRate accept only the server's
// (BASS_ERROR_FREQ otherwise). ASIOPROCs run on the device's own thread for
// outputs (ahead of the callback) and inputs. Losing the server is reported to
// the BASS_ASIO_SetNotify procedure with BASS_ASIO_NOTIFY_RESET within a second.
// The ASIO calls keep their own last error (BASS_ASIO_ErrorGetCode) and their
// own current device, per thread.
#include <cstdint>

// ---- WASAPI -------------------------------------------------------------------------------------
enum : uint32_t {
    BASS_WASAPI_EXCLUSIVE = 1,
    BASS_WASAPI_AUTOFORMAT = 2,
    BASS_WASAPI_BUFFER = 4,
    BASS_WASAPI_EVENT = 16,

    BASS_DEVICE_INPUT = 16, // BASS_WASAPI_DEVICEINFO::flags, beside ENABLED, DEFAULT, INIT, LOOPBACK

    BASS_WASAPI_NOTIFY_ENABLED = 0,
    BASS_WASAPI_NOTIFY_DISABLED = 1,
    BASS_WASAPI_NOTIFY_DEFOUTPUT = 2,
    BASS_WASAPI_NOTIFY_DEFINPUT = 3,
    BASS_WASAPI_NOTIFY_FAIL = 0x100,

    BASS_WASAPI_TYPE_SPEAKERS = 1,
    BASS_WASAPI_TYPE_MICROPHONE = 5,
};

struct BASS_WASAPI_DEVICEINFO {
    const char* name;
    const char* id; // "alsa:<name>"; valid for the process's life
    uint32_t type;
    uint32_t flags;
    float minperiod; // seconds
    float defperiod;
    uint32_t mixfreq; // the initialised rate and channels, else the device's preferred
    uint32_t mixchans;
};

struct BASS_WASAPI_INFO {
    uint32_t initflags;
    uint32_t freq;
    uint32_t chans;
    uint32_t format; // always float here
    uint32_t buflen; // bytes of the ring between the procedure and the device
    float volmax, volmin, volstep;
};

// Output: fill up to length bytes of float frames, return the bytes written
// (the rest is silence). Input: the block recorded; return 0 to stop calling.
typedef uint32_t(WASAPIPROC)(void* buffer, uint32_t length, void* user);
typedef void(WASAPINOTIFYPROC)(uint32_t notify, uint32_t device, void* user);

int BASS_WASAPI_GetDeviceInfo(uint32_t device, BASS_WASAPI_DEVICEINFO* info);
// device −1: the default output, −2: the default input. buffer and period in
// seconds (0 = defaults).
int BASS_WASAPI_Init(int device, uint32_t freq, uint32_t chans, uint32_t flags, float buffer, float period,
                     WASAPIPROC* proc, void* user);
int BASS_WASAPI_SetDevice(uint32_t device);
uint32_t BASS_WASAPI_GetDevice();
int BASS_WASAPI_GetInfo(BASS_WASAPI_INFO* info);
int BASS_WASAPI_Start();
int BASS_WASAPI_Stop(int reset);
int BASS_WASAPI_IsStarted();
int BASS_WASAPI_Free();
int BASS_WASAPI_SetNotify(WASAPINOTIFYPROC* proc, void* user);

// ---- ASIO ---------------------------------------------------------------------------------------
enum : uint32_t {
    BASS_ASIO_FORMAT_16BIT = 16,
    BASS_ASIO_FORMAT_24BIT = 17,
    BASS_ASIO_FORMAT_32BIT = 18,
    BASS_ASIO_FORMAT_FLOAT = 19,

    BASS_ASIO_RESET_ENABLE = 1,
    BASS_ASIO_RESET_JOIN = 2,
    BASS_ASIO_RESET_PAUSE = 4,
    BASS_ASIO_RESET_FORMAT = 8,
    BASS_ASIO_RESET_RATE = 16,
    BASS_ASIO_RESET_VOLUME = 32,

    BASS_ASIO_NOTIFY_RATE = 1,
    BASS_ASIO_NOTIFY_RESET = 2,
};

struct BASS_ASIO_DEVICEINFO {
    const char* name;
    const char* driver; // "jack:<client>"
};

struct BASS_ASIO_INFO {
    char name[32];
    uint32_t version;
    uint32_t inputs;
    uint32_t outputs;
    uint32_t bufmin;
    uint32_t bufmax;
    uint32_t bufpref; // frames of the server's period
    int bufgran;
    uint32_t initflags;
};

struct BASS_ASIO_CHANNELINFO {
    uint32_t group;
    uint32_t format;
    char name[32]; // the JACK port's short name
};

// input: TRUE for an input channel. Output: fill length bytes of the
// channel's format (its joined channels interleaved), return the bytes
// written. Input: the block recorded; the return value is ignored.
typedef uint32_t(ASIOPROC)(int input, uint32_t channel, void* buffer, uint32_t length, void* user);
typedef void(ASIONOTIFYPROC)(uint32_t notify, void* user);

int BASS_ASIO_ErrorGetCode();
int BASS_ASIO_GetDeviceInfo(uint32_t device, BASS_ASIO_DEVICEINFO* info);
int BASS_ASIO_Init(int device, uint32_t flags); // −1: the first device
int BASS_ASIO_SetDevice(uint32_t device);
uint32_t BASS_ASIO_GetDevice();
int BASS_ASIO_Free();
int BASS_ASIO_GetInfo(BASS_ASIO_INFO* info);
int BASS_ASIO_ChannelGetInfo(int input, uint32_t channel, BASS_ASIO_CHANNELINFO* info);
double BASS_ASIO_GetRate();
int BASS_ASIO_SetRate(double rate);
int BASS_ASIO_ChannelEnable(int input, uint32_t channel, ASIOPROC* proc, void* user);
int BASS_ASIO_ChannelJoin(int input, uint32_t channel, int channel2);
int BASS_ASIO_ChannelSetRate(int input, uint32_t channel, double rate);
int BASS_ASIO_ChannelSetFormat(int input, uint32_t channel, uint32_t format);
int BASS_ASIO_ChannelPause(int input, uint32_t channel);
int BASS_ASIO_ChannelReset(int input, int channel, uint32_t flags); // channel −1: all of that side
int BASS_ASIO_Start(uint32_t buflen, uint32_t threads);
int BASS_ASIO_Stop();
int BASS_ASIO_IsStarted();
int BASS_ASIO_SetNotify(ASIONOTIFYPROC* proc, void* user);
