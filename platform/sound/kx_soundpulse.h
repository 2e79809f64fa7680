#pragma once
// PulseAudio through libpulse: the sinks and sources with their defaults and
// monitor sources, and playback or record streams on a named device that
// report the device's removal at once. Never starts a server of its own.
#include <atomic>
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

// The device callback: out (playback) or in (record) holds frames of float
// interleaved samples. It runs on the stream's own PulseAudio thread.
using TPulseCallback = void (*)(float* out, const float* in, unsigned frames, void* user);

class TPulseStream {
public:
    TPulseStream();
    ~TPulseStream();
    TPulseStream(const TPulseStream&) = delete;
    TPulseStream& operator=(const TPulseStream&) = delete;

    // Connects a float stream on device (sink or source name) with about
    // `period` frames per callback. failed is raised when the server goes, the
    // stream dies or the device is removed. False when it cannot be opened.
    bool Open(bool output, const std::string& device, unsigned chans, unsigned rate, unsigned period,
              const char* streamName, TPulseCallback cb, void* user, std::atomic<bool>* failed);
    // Disconnects the stream and the server; callbacks have ended on return.
    // Never from the stream's own callback.
    void Close();
    bool Running() const;
    // Frames between the callback and the device (the requested buffer).
    long LatencyFrames() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace kx::sound
