#pragma once
// A quiet sine as a stream procedure: the sources of the mixing benchmarks.
#include "platform/sound/kx_sound.h"

#include <cmath>

namespace kxbench {

struct TTone {
    double phase = 0, step = 0; // step: 2π·frequency / rate
    float level = 0.01f;
    static DWORD Proc(HSTREAM, void* buffer, DWORD length, void* user) {
        auto* t = static_cast<TTone*>(user);
        float* out = static_cast<float*>(buffer);
        for (DWORD i = 0; i < length / 8; ++i) {
            out[2 * i] = out[2 * i + 1] = t->level * float(std::sin(t->phase));
            t->phase += t->step;
        }
        return length;
    }
};

} // namespace kxbench
