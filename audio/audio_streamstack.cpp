/*
 * Owns a list of audio engines with the newest in front, so index 0 is the latest stream and index
 * 1 the one before it. NewStream and NewDummyStream insert at the front and then call Purge, which
 * removes finished engines from index 2 on. The constructor's two engines therefore guarantee that
 * the first two places are filled until destruction. Playback calls such as Pause and Stop run
 * over the whole list.
 */
#include "audio/AudioEngine.h"

namespace kx {

// ---- TStreamStack ---------------------------------------------------------------------
TStreamStack::TStreamStack(IAudioEngineOwner* owner) : FOwner(owner) {
    FL.push_back(std::make_unique<TAudioEngine>(QStringLiteral("TSS"), owner));
    FL.push_back(std::make_unique<TAudioEngine>(QStringLiteral("TSS"), owner));
}

TStreamStack::~TStreamStack() {
    FL.clear();
}

TAudioEngine* TStreamStack::NewStream(const TNewStream& a) {
    auto e = std::make_unique<TAudioEngine>(QStringLiteral("TSS"), FOwner);
    e->AddOptions(eoUseMixer);
    e->SetDeviceIDX(0);
    e->SetSpeakerPos(0);
    if (a.CutSilence) e->AddOptions(eoGapKiller);
    if (a.MixPointDetect) e->AddOptions(eoMixPointDetect);
    e->SetMixThreshold(a.MixThreshold);
    e->SetStreamID(++FStreamID);
    e->AutoJingle = a.AutoJingle;
    // The list owns the engine. The caller's plain pointer is good only until a later Purge or the
    // destructor removes it.
    TAudioEngine* raw = e.get();
    FL.insert(FL.begin(), std::move(e));
    raw->SetBedFN(a.InBedFN);
    raw->CreateChannel(a.FN, a.Ref_T);
    Purge();
    return raw;
}

TAudioEngine* TStreamStack::NewDummyStream() {
    auto e = std::make_unique<TAudioEngine>(QStringLiteral("TSS"), FOwner);
    e->AddOptions(eoUseMixer);
    e->SetDeviceIDX(0);
    e->SetSpeakerPos(0);
    e->SetStreamID(++FStreamID);
    TAudioEngine* raw = e.get();
    FL.insert(FL.begin(), std::move(e));
    Purge();
    return raw;
}

void TStreamStack::Purge() {
    // Runs from the back, so erasing does not shift the entries still to be visited. An engine
    // inside its timer event is kept, since its own code is still running; a later Purge can take
    // it.
    for (int i = Count() - 1; i >= 2; --i) {
        TAudioEngine* e = FL[size_t(i)].get();
        if ((e->EngineState() == esStop || e->EngineState() == esEnd) && !e->InTimerEvent())
            FL.erase(FL.begin() + i);
    }
}

void TStreamStack::Play() {
    for (auto& e : FL)
        if (e->EngineState() == esPause) e->Play();
}
void TStreamStack::Pause(int fadeMs) {
    for (auto& e : FL)
        e->Pause(fadeMs);
}
void TStreamStack::Stop() {
    for (auto& e : FL)
        e->Stop();
}
void TStreamStack::FadeOut() {
    for (int i = 0; i < Count(); ++i)
        if (i < 2)
            FL[size_t(i)]->FadeOut();
        else
            FL[size_t(i)]->Stop();
}
void TStreamStack::SetAttribute(TChanAttributes attrib, float value) {
    for (auto& e : FL)
        if (!e->IsLineIn()) e->SetAttribute(attrib, value);
}

void TStreamStack::UpdateAutoAmp(int streams, const TAutoAmpSettings& settings) {
    // The count turns into the last index to update: 0 covers the two newest engines, 1 only the
    // newest, and 2 covers indices 0 to 2.
    if (streams == 0)
        streams = 1;
    else if (streams == 1)
        streams = 0;
    for (int i = 0; i <= streams && i < Count(); ++i) {
        TAutoAmp& aa = FL[size_t(i)]->AutoAmp();
        aa.Preset = settings.Preset;
        if (settings.Enabled)
            aa.Add();
        else
            aa.Delete();
        aa.Update();
    }
}

TAudioEngine* TStreamStack::GetStreamByID(int32_t id) const {
    for (const auto& e : FL)
        if (e->StreamID() == id) return e.get();
    return nullptr;
}

TAudioEngine* TStreamStack::GetChan(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return FL[size_t(index)].get();
}

} // namespace kx
