#pragma once
// TStreamStackView: the main player's stream stack (TStreamStack) as the
// playlist controller sees it (IPlayoutStreams). The play-next engine owns
// the stack and the view; the main window hands the view out as
// IPlaylistHost::Streams().
// Main thread only.

#include "audio/AudioEngine.h"
#include "playout/ov_playlisthost.h"

namespace kx {

class TStreamStackView final : public IPlayoutStreams {
public:
    explicit TStreamStackView(TStreamStack& stack) : FStack(stack) {}

    int Count() const override { return FStack.Count(); }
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
    TStreamStack& FStack;
};

} // namespace kx
