#pragma once
// TStreamStackView: the main player's TStreamStack as the playlist
// controller sees it (IPlayoutStreams), and the voice-track bed on the music
// mixer. The main window owns the stack and one view of it.
// Main thread only.

#include "audio/AudioEngine.h"
#include "playout/ov_playlisthost.h"

namespace kx {

class TStreamStackView : public IPlayoutStreams {
public:
    explicit TStreamStackView(TStreamStack* stack) : FStack(stack) {}

    int Count() const override;
    bool Info(int index, TPlayoutStreamInfo& info) const override;
    void SetVolume(int index, int percent) override;
    void FadeIn(int index, int ms, int percent) override;
    TPreampData* PreAmp(int index) override;
    float GetTimeLabel(int index, int label) const override;
    void SetTimeLabel(int index, int label, float ms) override;
    void SetAttenuateAtMix(int index, int32_t dB) override;
    void SlideVolume(int index, int percent, int ms) override;
    uint32_t StartBed(const QString& fileName, double levelDb, int fadeInMs) override;
    void StopBed(uint32_t bed, int fadeOutMs) override;

private:
    TAudioEngine* Engine(int index) const { return FStack ? FStack->GetChan(index) : nullptr; }
    TStreamStack* FStack;
};

} // namespace kx
