#pragma once
// Test support: records what the no-sound device (device 0) plays, so tests
// can measure crossfades, gaps and levels in the rendered audio.
//
//   auto cap = std::make_shared<kx::sound::TSoundCapture>("/tmp/out.wav"); // or no path: memory only
//   kx::sound::SetNoSoundCapture(cap);
//   BASS_ChannelPlay(channel, FALSE);            // a non-decoding channel on device 0
//   BASS_NoSoundPump(1000);                      // or TTimeHarness::AddPump(...)
//   kx::sound::SetNoSoundCapture(nullptr);       // stops recording
//   cap->Finish();                               // completes the WAV header
//   cap->Samples()[frame * cap->Chans() + channel] …
//
// The WAV is 32-bit float at the device's rate and channel count, written as
// the pump renders (the pump's thread: meant for the manual clock of tests).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kx::sound {

class TSoundCapture {
public:
    explicit TSoundCapture(std::string wavPath = {}, bool keepInMemory = true);
    ~TSoundCapture();
    TSoundCapture(const TSoundCapture&) = delete;
    TSoundCapture& operator=(const TSoundCapture&) = delete;

    // One rendered block of interleaved float samples. The pump's thread.
    void Write(const float* samples, int frames, int chans, int rate);
    // Also hands every block to sink as it is rendered (long runs measure
    // the audio as it goes instead of keeping it). Set before the capture
    // is installed.
    using TBlockSink = std::function<void(const float* samples, int frames, int chans, int rate)>;
    void SetBlockSink(TBlockSink sink) { FSink = std::move(sink); }
    // Completes the WAV file's header; later writes go on appending. Any thread.
    bool Finish();

    // Copy of what was captured so far (interleaved). Any thread.
    std::vector<float> Samples() const;
    int Chans() const;
    int Rate() const;
    int64_t Frames() const;
    // Largest |sample| over [from, to) frames, all channels.
    float Peak(int64_t from, int64_t to) const;
    // First frame at or after `from` with a sample above the threshold; -1 none.
    int64_t FirstAbove(float threshold, int64_t from = 0) const;

private:
    mutable std::mutex FMutex; // guards everything below
    std::string FPath;
    bool FKeep;
    std::FILE* FFile = nullptr;
    std::vector<float> FSamples;
    int FChans = 0, FRate = 0;
    int64_t FFrames = 0;
    TBlockSink FSink;
    void WriteHeader();
};

// Sets (or clears, with nullptr) the capture of device 0. Any thread.
void SetNoSoundCapture(std::shared_ptr<TSoundCapture> capture);

// Channels of the layer that hold a handle now (streams, mixers, splits,
// recordings): a long run checks that none is left behind. Any thread.
int LiveChannelCount();

} // namespace kx::sound
