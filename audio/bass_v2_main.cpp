#include "audio/bass_v2_main.h"

#include "toolkit/kx_threads.h"
#include "toolkit/kx_timer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kx {

namespace {

struct TV2Module {
    std::vector<std::unique_ptr<TV2Stream>> Streams; // index 0 is never used
    int32_t Counter = 0;
    int32_t LastError = 0;
    // Hands each stream the frame of its heard position while streams exist;
    // on the process clock, so virtual time in tests.
    std::unique_ptr<TTimer> PresentTimer;
};

TV2Module& Module() {
    static TV2Module m;
    return m;
}

void StartPresenting() {
    TV2Module& m = Module();
    if (!m.PresentTimer) {
        m.PresentTimer = std::make_unique<TTimer>(20);
        m.PresentTimer->OnTimer = [] {
            for (auto& s : Module().Streams)
                if (s) s->Present();
        };
    }
    if (!m.PresentTimer->Enabled()) m.PresentTimer->Start();
}

void StopPresentingWhenIdle() {
    TV2Module& m = Module();
    if (m.PresentTimer && std::none_of(m.Streams.begin(), m.Streams.end(), [](auto& s) { return bool(s); }))
        m.PresentTimer->Stop();
}

} // namespace

// ---- one stream ------------------------------------------------------------------

TV2Stream::TV2Stream(IVideoSurface* clipWnd, int32_t selfIdx) : ClipWnd(clipWnd), FSelfIdx(selfIdx) {}

TV2Stream::~TV2Stream() = default;

QRect LetterboxRect(const QSize& client, const QSize& picture) {
    if (client.isEmpty()) return {};
    if (picture.isEmpty()) return QRect(QPoint(0, 0), client);
    const double scale =
        std::min(double(client.width()) / picture.width(), double(client.height()) / picture.height());
    const int w = std::clamp(int(std::lround(picture.width() * scale)), 1, client.width());
    const int h = std::clamp(int(std::lround(picture.height() * scale)), 1, client.height());
    return QRect((client.width() - w) / 2, (client.height() - h) / 2, w, h);
}

void TV2Stream::UpdateVideoSize() {
    if (!ClipWnd) return;
    FDest = LetterboxRect(ClipWnd->ClientSize(), VD.DisplaySize());
    ClipWnd->SetPictureRect(FDest);
}

int64_t TV2Stream::Position() const {
    if (!Rendered) return -1;
    const DWORD chan = MR.Channel();
    const QWORD pos = BASS_ChannelGetPosition(chan, BASS_POS_BYTE);
    if (pos == QWORD(-1)) return -1;
    const double sec = BASS_ChannelBytes2Seconds(chan, pos > FBasePos ? pos - FBasePos : 0);
    return FBaseMs + (sec < 0 ? 0 : std::llround(sec * 1000.0));
}

void TV2Stream::SetPosition(int64_t ms) {
    if (!Rendered) return;
    ms = std::max<int64_t>(0, ms);
    MR.Seek(ms);
    VD.Seek(ms);
    FBaseMs = ms;
    const QWORD pos = BASS_ChannelGetPosition(MR.Channel(), BASS_POS_BYTE);
    FBasePos = pos == QWORD(-1) ? 0 : pos;
}

void TV2Stream::Present() {
    if (!Rendered || !ClipWnd) return;
    const int64_t pos = Position();
    if (pos < 0) return;
    TV2Frame f;
    if (VD.TakeFrames(pos, &f) && !f.Image.isNull()) {
        FShownMs = f.PtsMs;
        ClipWnd->ShowPicture(f.Image);
    }
}

// ---- the table ---------------------------------------------------------------------

TV2Stream* V2Stream(int32_t idx) {
    auto& t = Module().Streams;
    if (idx < 0 || size_t(idx) >= t.size()) return nullptr;
    return t[size_t(idx)].get();
}

int32_t V2StreamCreate(const QString& fileName, DWORD chanFlags, IVideoSurface* clipWindow, DWORD options) {
    TV2Module& m = Module();
    int32_t err = 0;
    const int32_t idx = ++m.Counter;
    if (size_t(idx) + 1 >= m.Streams.size()) m.Streams.resize(m.Streams.size() + 10);
    auto s = std::make_unique<TV2Stream>(clipWindow, idx);
    // the sound's mixer; the decoder is set up with the file
    const bool mixer = s->MR.CreateMixer(chanFlags);
    if (!clipWindow) err = V2_ERROR_NOWINDOW;
    if (!err && !(options & V2_NOFILE)) {
        QString why;
        if (!s->VD.Open(fileName, &why))
            err = V2_ERROR_FILE;
        else if (!mixer)
            err = V2_ERROR_NOMIXER;
        else if (s->VD.HasAudio()) {
            if (!s->MR.AddFileSound(fileName)) err = V2_ERROR_AUDIO;
        } else {
            s->NoAudio = true;
            if (!s->MR.CreateSilence()) err = V2_ERROR_DECODER;
        }
        if (!err) {
            s->Rendered = true;
            // each decoded frame may be the one due: the main thread looks
            s->VD.OnFrameReady = [idx] {
                QueueInMainThread([idx] {
                    if (TV2Stream* st = V2Stream(idx)) st->Present();
                });
            };
            s->VD.Start();
        }
    }
    s->UpdateVideoSize();
    m.LastError = err;
    if (err) return 0;
    m.Streams[size_t(idx)] = std::move(s);
    StartPresenting();
    return idx;
}

int32_t V2GetLastError() {
    return Module().LastError;
}

void V2StreamFree(int32_t idx) {
    TV2Stream* s = V2Stream(idx);
    if (!s) return;
    IVideoSurface* wnd = s->ClipWnd;
    Module().Streams[size_t(idx)].reset();
    // a window no stream draws into any more goes black
    const auto& t = Module().Streams;
    if (wnd && std::none_of(t.begin(), t.end(), [wnd](auto& o) { return o && o->ClipWnd == wnd; }))
        wnd->ShowPicture(QImage());
    StopPresentingWhenIdle();
}

bool V2Play(int32_t idx) {
    TV2Stream* s = V2Stream(idx);
    if (!s) return false;
    s->Present();
    return true;
}

bool V2Pause(int32_t idx) {
    return V2Stream(idx) != nullptr;
}

int64_t V2GetDuration(int32_t idx) {
    TV2Stream* s = V2Stream(idx);
    if (!s || !s->Rendered) return -1;
    return s->VD.DurationMs();
}

int64_t V2GetPosition(int32_t idx) {
    TV2Stream* s = V2Stream(idx);
    return s ? s->Position() : -1;
}

void V2SetPosition(int32_t idx, int64_t ms) {
    if (TV2Stream* s = V2Stream(idx)) s->SetPosition(ms);
}

DWORD V2GetChannel(int32_t idx) {
    TV2Stream* s = V2Stream(idx);
    return s ? s->MR.Channel() : 0;
}

void V2WindowMessage(int msg, IVideoSurface* window) {
    if (msg != V2_WM_SIZE) return;
    for (auto& s : Module().Streams)
        if (s && s->ClipWnd == window) s->UpdateVideoSize();
}

void V2FreeAll() {
    TV2Module& m = Module();
    for (auto& s : m.Streams)
        s.reset();
    m.PresentTimer.reset();
}

} // namespace kx

namespace kx {

namespace {
IVideoWindow* gVideoWindow = nullptr;
} // namespace

void SetVideoWindow(IVideoWindow* window) {
    gVideoWindow = window;
}

IVideoWindow* VideoWindow() {
    return gVideoWindow;
}

} // namespace kx
