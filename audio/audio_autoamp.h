#pragma once
// Automatic gain of one playing source: a DSP that pulls the gain down fast
// when the output passes the target level and raises it after each measuring
// period, faster when the input has been quiet.

#include "platform/sound/kx_sound.h"

#include <QtCore/QString>

#include <cstdint>
#include <shared_mutex>

namespace kx {

class TAudioEngine;

struct FX_AUTOAMPPRESET {
    float target_lev = 0.9f; // linear target peak
    float quiet_lev = 0.01f; // below this the input counts as quiet
    float rate = 0.002f;     // adaptation rate
    float delay = 1.0f;      // measuring period, s
};

struct AUTOAMPSTUFF {
    float gain = 0;
    int32_t delay_b = 0; // period in bytes (all channels, float samples)
    int32_t count = 0;   // bytes counted in the current period
    int32_t quiet = 0;   // consecutive quiet samples
    float high = 0;      // largest output peak below the target in the period
    float target_lev = 0, quiet_lev = 0, rate = 0, delay = 0;
    std::shared_mutex* FDataLock = nullptr;
};

// Runs the gain rule over a block of float samples (the DSP's body).
void AutoAmpProcess(AUTOAMPSTUFF& s, float* samples, int64_t count);

class TAutoAmp {
public:
    explicit TAutoAmp(TAudioEngine* parent);
    ~TAutoAmp();
    TAutoAmp(const TAutoAmp&) = delete;
    TAutoAmp& operator=(const TAutoAmp&) = delete;

    void Add();
    void Delete();
    void Update();
    void Prescan(const QString& fileName);

    FX_AUTOAMPPRESET Preset;
    AUTOAMPSTUFF StateData() const;
    bool IsAutoAmp() const { return FIsAutoAmp; }

    // Start gain from the peak of 10 s from 20 s into the file (1.0 default).
    static float PrescanGain(const QString& fileName);

private:
    static void Dsp(HDSP, DWORD, void* buffer, DWORD length, void* user);
    AUTOAMPSTUFF FStateData;
    mutable std::shared_mutex FDataLock;
    TAudioEngine* FParent;
    HDSP FhAutoAmp = 0;
    DWORD FDspChan = 0;
    bool FIsAutoAmp = false;
};

} // namespace kx
