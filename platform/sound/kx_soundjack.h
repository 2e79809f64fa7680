#pragma once
// JACK streams through libjack: a client of our own whose ports connect to a
// device client's ports ("system" is the server's hardware). Ours rather than
// RtAudio's because a server that goes away must be met by one closing hand:
// RtAudio closes such a stream on a thread of its own that races every other
// call on it.
#include <atomic>
#include <memory>
#include <string>

namespace kx::sound {

// out (playback) or in (record): frames of float interleaved samples. Runs
// on JACK's process thread.
using TJackCallback = void (*)(float* out, const float* in, unsigned frames, void* user);

class TJackStream {
public:
    TJackStream();
    ~TJackStream();
    TJackStream(const TJackStream&) = delete;
    TJackStream& operator=(const TJackStream&) = delete;

    // A client named `name` with chans ports ("outport N" or "inport N")
    // connected in order to the device client's input (playback) or output
    // (capture) ports. False when no server runs at `rate` or the device
    // lacks the ports. failed is raised when the server goes away.
    bool Open(bool output, const std::string& device, unsigned chans, unsigned rate, const char* name,
              TJackCallback cb, void* user, std::atomic<bool>* failed);
    // Releases the client. libjack waits for the server's answer without a
    // limit, and a server that hangs (stopped, stuck) never answers: the
    // client is closed on a thread of its own, and after kCloseWaitMs it is
    // left to that thread (the callbacks no longer reach the user) so the
    // caller, and the device with it, never hangs.
    void Close();
    static constexpr int kCloseWaitMs = 3000;
    bool Running() const;
    unsigned Period() const;

private:
    struct TImpl;
    std::shared_ptr<TImpl> FImpl; // shared with a close that did not return in time
};

} // namespace kx::sound
