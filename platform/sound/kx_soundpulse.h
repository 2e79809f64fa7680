#pragma once
// PulseAudio through libpulse: the sinks and sources with their defaults and
// monitor sources, and playback or record streams on a named device that
// report the device's removal at once. Never starts a server of its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kx::sound {

struct TPulseDevice {
    std::string name;        // the server's device name ("alsa_output…", "null.monitor")
    std::string description; // what the user sees
    unsigned chans = 2;
    unsigned rate = 48000;
    bool isDefault = false;
    bool isMonitor = false; // a sink's monitor source (records what the sink plays)
};

// Sinks (input = false) or sources of the server the environment names
// (PULSE_SERVER, else the user's); empty when no server answers within two
// seconds. Any thread; blocks while it asks.
std::vector<TPulseDevice> PulseDevices(bool input);

// Frames the server holds ahead of a playback stream of that rate asking
// `period` frames per callback, out of `ahead` frames the output renders
// ahead (0: none given): what the stream asks as its target length. Sound
// waiting in the server still plays when the whole machine (the server's
// clients, a virtual machine's CPUs) stands still for a moment, which a
// buffer in the program cannot bridge: 4/5 of `ahead`, at least 250 ms (an
// output set to a short buffer still gets it: on air a gap costs more than
// a quarter second of latency), at most 400 ms, and four periods at least.
unsigned PulsePlaybackFrames(unsigned rate, unsigned period, unsigned ahead = 0);

// The device callback: out (playback) or in (record) holds frames of float
// interleaved samples. It runs on the stream's own PulseAudio thread and
// returns the frames it filled: a playback stream writes those alone and
// asks again a period later (no silence is written ahead of sound that comes
// late). A record callback's return is not used.
using TPulseCallback = unsigned (*)(float* out, const float* in, unsigned frames, void* user);
// Asked by a playback stream before it writes, on the stream's thread: true
// when the server is to drop what it holds of the stream before what comes
// next is written (a stop heard at once; see kx_soundcut.h).
using TPulseFlush = bool (*)(void* user);

class TPulseStream {
public:
    TPulseStream();
    ~TPulseStream();
    TPulseStream(const TPulseStream&) = delete;
    TPulseStream& operator=(const TPulseStream&) = delete;

    // Connects a float stream on device (sink or source name) with about
    // `period` frames per callback; a playback stream asks the server to hold
    // PulsePlaybackFrames(rate, period, ahead). failed is raised when the
    // server goes, the stream dies or the device is removed. False when it
    // cannot be opened.
    bool Open(bool output, const std::string& device, unsigned chans, unsigned rate, unsigned period,
              const char* streamName, TPulseCallback cb, void* user, std::atomic<bool>* failed,
              unsigned ahead = 0, TPulseFlush flush = nullptr);
    // Disconnects the stream and the server; callbacks have ended on return.
    // Never from the stream's own callback.
    void Close();
    bool Running() const;
    // Frames between the callback and the device (the requested buffer).
    long LatencyFrames() const;
    // Times a playback stream's server ran out of sound to play.
    int64_t Underflows() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace kx::sound
