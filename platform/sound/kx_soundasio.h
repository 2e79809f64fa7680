#pragma once
// The channel layout of one side (inputs or outputs) of a channel-method
// device: which channels are enabled with which procedure, joined into
// groups, paused, and in which sample format. Fill and Drain run on the
// device stream's thread and convert between the device's interleaved float
// frames and each group's procedure buffer; the layout is changed only while
// the device is stopped (pausing excepted).
#include "platform/sound/kx_sound.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kx::sound {

struct TAsioChan {
    bool enabled = false;
    ASIOPROC* proc = nullptr;
    void* user = nullptr;
    int joinedTo = -1; // carries the next channel of that channel's group
    std::atomic<bool> paused{false};
    DWORD format = BASS_ASIO_FORMAT_FLOAT;
};

class TAsioLayout {
public:
    explicit TAsioLayout(int channels);
    int Size() const { return int(FChans.size()); }
    TAsioChan* Channel(DWORD c);
    bool AnyEnabled() const;
    bool Enable(DWORD c, ASIOPROC* proc, void* user); // proc nullptr disables
    bool Join(DWORD c, int master);                   // master −1 undoes the join
    void Reset(int channel, DWORD flags);             // channel −1: all; BASS_ASIO_RESET_… flags
    // Output side: frames × Size() floats from the enabled groups' procedures
    // (silence elsewhere). At most the block size the layer renders at once.
    void Fill(float* out, int frames);
    // Input side: hands each enabled group its channels of frames × Size() floats.
    void Drain(const float* in, int frames);

private:
    void GroupOf(int c);
    std::vector<TAsioChan> FChans;
    std::vector<int> FGroup;     // the group at hand
    std::vector<uint8_t> FBytes; // the procedure's buffer
};

} // namespace kx::sound
