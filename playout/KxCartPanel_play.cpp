// How a cell plays its cart: the engine of its own, the "Cart" output role
// (a sound card of its own through one process-wide cart mixer, or the
// music mixer), the per-cart level, the 50 ms countdown, the fade before
// the end and the restart of looping carts.
#include "audio/audio_init.h"
#include "audio/audio_netstream.h"
#include "audio/funcs_bass.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "playout/KxCartPanel.h"
#include "toolkit/KxProgressBar.h"
#include "toolkit/kx_text.h"

#include <QtWidgets/QLabel>

namespace kx {

namespace {

// The cart mixer of an own "Cart" device: made once, moved with the device,
// freed when carts play into the music mixer. Main thread only.
struct TCartMixer {
    // Zero means there is no cart mixer, and then Device has no meaning.
    HSTREAM Handle = 0;
    int Device = 0;
};
TCartMixer& CartMixer() {
    static TCartMixer m;
    return m;
}

// Resets the device along with the handle, so the next PrepareCartMixer builds a new mixer. Does
// nothing harmful when none exists.
void FreeCartMixer() {
    TCartMixer& m = CartMixer();
    if (m.Handle) BASS_StreamFree(m.Handle);
    m = {};
}

// The user pointer is not an address: it carries the cart's level as a whole number of percent, so
// nothing has to be kept alive or locked for the render thread. A level of 50 gives a factor of
// 0.5; 100 leaves the buffer untouched. The buffer must hold float samples.
void VolumeStep(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    const float factor = float(reinterpret_cast<intptr_t>(user)) / 100.0f;
    if (factor == 1.0f) return;
    auto* s = static_cast<float*>(buffer);
    const DWORD n = length / sizeof(float);
    for (DWORD i = 0; i < n; ++i) s[i] *= factor;
}

struct TCartSettings {
    int FadeIn = 300, FadeOut = 400, DelayStart = 0;
    bool GapKiller = false;
};
TCartSettings ReadCartSettings() {
    TCartSettings s;
    if (!SettingsModuleReady()) return s;
    s.FadeIn = Profile().CPFadeIn();
    s.FadeOut = Profile().CPFadeOut();
    s.DelayStart = Profile().CPDelayStart();
    s.GapKiller = Profile().CPGapKiller();
    return s;
}

// Null, when settings are not ready or the list has no entry 4, sends the cart to the music mixer.
const TOutputDevice* CartOutput() {
    if (!SettingsModuleReady() || SystemIni().OutputDevice->Count() <= 4) return nullptr;
    return &(*SystemIni().OutputDevice)[4];
}

// Readies the cart mixer on the role's own device; false when the device is
// unusable (the message is shown).
bool PrepareCartMixer(const TOutputDevice& out) {
    const int dev = out.GetDeviceIdx();
    // BASS_ERROR_ALREADY counts as success, because every cart after the first finds the device
    // already initialised.
    const bool ok = dev > 0 && (BASS_Init(dev, DWORD(out.SampleFreq()), BASS_DEVICE_SPEAKERS | BASS_DEVICE_DSOUND,
                                          nullptr, nullptr) ||
                                BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
    if (!ok) {
        CartDialogs().Error(
            QStringLiteral("Incorrect playback device selected for this player. Please check settings."),
            QStringLiteral("Playback error"));
        return false;
    }
    TCartMixer& m = CartMixer();
    if (m.Handle && m.Device != dev) FreeCartMixer(); // moved to the role's current device
    if (!m.Handle) {
        BASS_CHANNELINFO info{};
        // The mixer copies the main mix's rate and channel count. The zeroed info makes a failed
        // query fall back to the role's own sample rate and two channels.
        BASS_ChannelGetInfo(TAudioInit::MainMix(), &info);
        // BASS creates streams on the calling thread's current device, so it is switched just for
        // this creation and then put back to 0.
        BASS_SetDevice(DWORD(dev));
        m.Handle = BASS_Mixer_StreamCreate(info.freq ? info.freq : DWORD(out.SampleFreq()),
                                           info.chans ? info.chans : 2,
                                           DWORD(out.Speakers()) | BASS_SAMPLE_FLOAT);
        BASS_SetDevice(0);
        if (!m.Handle) {
            const int code = BASS_ErrorGetCode();
            CartDialogs().Error(QStringLiteral("Error: %1").arg(GetBassErrorText(code, true)), QStringLiteral("Error"));
            return true; // the cart still starts, into the music mixer
        }
        m.Device = dev;
        BASS_ChannelPlay(m.Handle, false);
        TAudioInit::ApplyMainDSP(m.Handle);
    }
    return true;
}

} // namespace

void TCartButton::Play() {
    // The cell's previous engine goes first, so Playing() is false during OnPlay and stays false
    // on each early return below.
    A.reset();
    TCartPanelItem* item = CartItem();
    QString fn = item ? item->FN() : QString();
    bool skip = false;
    // A file name of "stopall" in any letter case is a command: it sets the other active cells to
    // normal, opens no audio and bypasses OnPlay.
    if (fn.compare(QStringLiteral("stopall"), Qt::CaseInsensitive) == 0) {
        if (FPanel)
            for (int i = 0; i < FPanel->ItemCount(); ++i) {
                TCartButton* b = FPanel->Cell(i);
                if (b && b != this && b->State() == cbsActive) b->SetState(cbsNormal);
            }
        skip = true;
    } else if (FPanel && FPanel->OnPlay) {
        // The host gets a local copy of the name, so changing it redirects this one start and
        // leaves the stored cart as it was.
        FPanel->OnPlay(this, fn, skip);
    }
    if (skip) {
        // With no engine, the first PositionTick of a still active cell returns it to normal,
        // about 50 ms later.
        FPosTimer.Start();
        return;
    }
    const TOutputDevice* out = CartOutput();
    const bool own = out && out->DevType() == odRegular;
    if (own) {
        if (!PrepareCartMixer(*out)) return; // no engine, no timer: active until clicked
    } else {
        FreeCartMixer();
    }
    const TCartSettings s = ReadCartSettings();
    A = std::make_unique<TAudioEngine>(QStringLiteral("CW"), this);
    A->AddOptions(eoKeepStream | eoUseMixer);
    if (s.GapKiller) A->AddOptions(eoGapKiller);
    A->SetDeviceIDX(0);
    // A zero handle, in the music mixer case or after a failed mixer creation, means no cart
    // mixer.
    A->SethMixer(CartMixer().Handle);
    if (own) A->SetSpeakerPos(DWORD(out->Speakers()));
    TPlaylistEntry entry;
    // Clamped before the cast, as a negative delay would wrap to a huge unsigned value.
    entry.AddSilence = uint32_t(std::max(0, s.DelayStart));
    A->CreateChannel(fn, &entry);
    const int volume = item ? std::clamp(item->Volume(), 0, 100) : 100;
    if (A->GetChan())
        BASS_ChannelSetDSP(A->GetChan(), &VolumeStep, reinterpret_cast<void*>(intptr_t(volume)), 0);
    if (A->ErrCode() != 0) {
        if (lbNotFound) lbNotFound->show();
        const int code = A->ErrCode();
        CartDialogs().Error(
            QStringLiteral("Unable to play! Error code =  %1 (%2).").arg(code).arg(GetBassErrorText(code, true)),
            QStringLiteral("Error"));
    } else {
        if (lbNotFound) lbNotFound->hide();
        A->Play();
        if (s.FadeIn > 0) A->FadeIn(s.FadeIn, 100);
        // A looping cart gets no fade before its end, since it is to start over there.
        if (!(item && item->Loop())) A->SetFadeOut(s.FadeOut);
        if (pbProgress) {
            pbProgress->SetMax(A->SongLen());
            pbProgress->SetPos(A->SongLen());
        }
    }
    FPosTimer.Start();
}

// The timer stops first so that no tick overwrites the label reset below. The engine is kept,
// because it has to play out its own fade; the next Play replaces it.
void TCartButton::StopPlayback() {
    FPosTimer.Stop();
    if (A) {
        const int fade = ReadCartSettings().FadeOut;
        A->SetFadeOut(fade);
        A->FadeOut();
    }
    if (TCartPanelItem* it = CartItem())
        if (lbTime) lbTime->setText(MsToMinSecTenths(it->Len()));
}

void TCartButton::PositionTick() {
    if (State() != cbsActive) return;
    TCartPanelItem* item = CartItem();
    const bool loop = item && item->Loop();
    // A looping cart is exempt because its engine briefly leaves esPlay between the end and the
    // queued restart.
    if (!A || (A->EngineState() != esPlay && !loop)) {
        SetState(cbsNormal);
        if (item && lbTime) lbTime->setText(MsToMinSecTenths(item->Len()));
        return;
    }
    // Comes after the end check, so a cart without a stored length still returns to normal but
    // shows no countdown.
    if (!item || item->Len() <= 0) return;
    const int64_t p = A->GetSongPos(), L = A->SongLen();
    // With L 200000 and p 198500 the label gets 1500; a position past the end shows zero.
    if (lbTime) lbTime->setText(MsToMinSecTenths(std::max<int64_t>(0, L - p)));
    if (p > 0) {
        if (pbProgress) pbProgress->SetPos(p);
    } else if (L - p <= 0 && pbProgress) {
        pbProgress->hide();
    }
}

int TCartButton::EngineEnded(TAudioEngine* engine) {
    return EnginePosition(engine, 0);
}

int TCartButton::EnginePosition(TAudioEngine* engine, int what) {
    // Ignores an engine the cell no longer owns. This includes one being destroyed by A.reset(),
    // which clears the pointer before deleting.
    if (engine != A.get()) return 0;
    if (what == 0 || what == 1) {
        TCartPanelItem* item = CartItem();
        // Only looping carts are handled here; for others PositionTick sees that the engine has
        // stopped and idles the cell.
        if (item && item->Loop() && A->EngineState() == esEnd) {
            // restart on the main loop, after the engine's tick has returned
            FRestartTimer.Start();
            A->SetSongPos(0, false);
        }
        return 1;
    }
    if (what == 2) {
        A->FadeOut();
        return 1;
    }
    return 0;
}

void TCartButton::NetStreamStatus(int32_t streamID, int kind) {
    // The stream ID check drops late notices from a stream that is not the current engine's.
    if (!A || A->StreamID() != streamID || State() != cbsActive) return;
    if (kind == nsConnected) {
        if (A->EngineState() != esPlay) A->Play();
    } else if (kind == nsError) {
        // The code is read before Stop so that stopping cannot alter it. The message comes last,
        // as a message box may process events and the cell should be idle by then.
        const int code = A->NetStream() ? A->NetStream()->ErrCode() : A->ErrCode();
        A->Stop();
        SetState(cbsNormal);
        if (TCartPanelItem* item = CartItem(); item && lbTime) lbTime->setText(MsToMinSecTenths(item->Len()));
        CartDialogs().Error(QStringLiteral("Unable to play! Error code =  %1 (%2).")
                                .arg(code)
                                .arg(GetBassErrorText(code, true)),
                            QStringLiteral("Error"));
    }
}

void TCartButton::Restart() {
    // The cell may have been clicked off or lost its engine since the restart was queued.
    if (State() != cbsActive || !A) return;
    A->Play();
    // Playback resumes at full engine level with the faded mark cleared, so an earlier fade does
    // not carry into the new pass. The cart's own level is applied separately by VolumeStep.
    A->SetVolume(100);
    A->FadedOut = false;
}

} // namespace kx
