// The video items of a playing source: the picture's stream, the video
// window shown, made full screen and kept on top as the player settings say.
#include "audio/AudioEngine.h"
#include "audio/bass_v2_main.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"

#include <algorithm>

namespace kx {

namespace {

struct TVideoSettings {
    bool Show = true;
    bool Fullscreen = false;
    int Monitor = 0;
    bool AlwaysTop = false;
    bool HideOnAudio = false;
};

// Reads the settings afresh on every call. Until the settings module is ready the defaults stand:
// window shown, not full screen, not on top, not hidden for audio.
TVideoSettings ReadVideoSettings() {
    TVideoSettings v;
    if (SettingsModuleReady()) {
        const TPlayerIni& pi = PlayerIni();
        v.Show = pi.bShowVideoWindow;
        v.Fullscreen = pi.bVideoGoFullscreen;
        v.Monitor = pi.iVideoMonitorNum;
        v.AlwaysTop = pi.bVideoWindowAlwaysTop;
        v.HideOnAudio = pi.HideVideoWindowOnAudioTrack;
    }
    return v;
}

} // namespace

bool TAudioEngine::OpenVideo(const QString& fileName, DWORD flags) {
    IVideoWindow* w = VideoWindow();
    // Of the caller's flags only the decode bit is passed on. Without a window the stream is
    // created with a null surface.
    FVideoChan = V2StreamCreate(fileName, flags & BASS_STREAM_DECODE, w ? w->Surface() : nullptr, 0);
    if (!FVideoChan) {
        FErrCode = V2GetLastError();
        return false;
    }
    FChan = V2GetChannel(FVideoChan);
    // A negative duration is stored as 0, so FSongLen does not go below zero here.
    FSongLen = std::max<int64_t>(0, V2GetDuration(FVideoChan));
    const TVideoSettings v = ReadVideoSettings();
    if (v.Show || v.Fullscreen) w->ShowVideoWindow();
    if (v.Fullscreen) w->SetFullscreen(v.Monitor);
    if (v.AlwaysTop) w->MakeTopMost();
    return true;
}

// Does nothing without a window or with the option off; the settings are read only once a window
// is known to exist.
void TAudioEngine::HideVideoOnAudioItem() {
    if (IVideoWindow* w = VideoWindow(); w && ReadVideoSettings().HideOnAudio) w->HideVideoWindow();
}

} // namespace kx
