/*
 * Plays one library file at a time: an engine decodes it into a private mixer, and output 2 reads
 * that mixer. Prepare tears down the previous file, builds engine, mixer and output in that order,
 * and starts the progress timer once playback runs. ProgressTick turns the position into text and
 * a bar; when it finds the engine no longer playing it starts the close timer, whose handler asks
 * the window to close. Volume changes go to the engine, the outputs and the settings together.
 * Release is the common teardown, used before a new file, after a failure and on destruction.
 */
#include "base/ov_miniplayer.h"

#include "audio/audio_init.h"
#include "audio/audio_netstream.h"
#include "audio/funcs_bass.h"
#include "foundation/BaseType.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_help.h"
#include "toolkit/kx_text.h"

#include <algorithm>
#include <optional>

namespace kx {

// The pointer is first cut to a whole percent, so the result moves in steps of a hundredth of the
// length. With len 200000, x 50 and width 300, 5000 / 300 gives 16 percent and the result is
// 32000.
int64_t MiniSeekDragPos(int64_t len, int x, int width) {
    if (width <= 0) return 0;
    return len * (int64_t(x) * 100 / width) / 100;
}

// Same whole-percent rule over the client width less 2: x 50 in a client width of 102 is 50
// percent. A width of 2 or less returns 0, which avoids dividing by zero.
int64_t MiniSeekReleasePos(int64_t len, int x, int clientWidth) {
    if (clientWidth - 2 <= 0) return 0;
    return len * (int64_t(x) * 100 / (clientWidth - 2)) / 100;
}

namespace {

// An empty translation falls back to the built-in text, so the warning box is not left blank.
QString MsgStr(int index) {
    const QString s = LangStr(index);
    return s.isEmpty() ? BuiltInLangStr(index) : s;
}

// Output 2 of the system settings, handed to the audio graph (what is open
// stays known so it is closed first). None when it is not configured.
std::optional<TOutputSpec> UseOutputSpec() {
    // The count must exceed the output index, so at least three configured devices are needed
    // before entry 2 may be read.
    if (!SettingsModuleReady() || SystemIni().OutputDevice->Count() <= TMiniPlayer::kOutput) return std::nullopt;
    std::vector<TOutputSpec> specs = TAudioInit::Outputs();
    // The graph may know fewer outputs so far; the list is grown so that entry 2 exists before it
    // is read and replaced.
    if (int(specs.size()) <= TMiniPlayer::kOutput) specs.resize(size_t(TMiniPlayer::kOutput + 1));
    const TOutputDevice& d = (*SystemIni().OutputDevice)[TMiniPlayer::kOutput];
    TOutputSpec o = OutputSpecOf(d, SystemIni().UseInterfaceName());
    const TOutputSpec& was = specs[size_t(TMiniPlayer::kOutput)];
    o.PrvMethod = was.PrvMethod;
    o.PrvDeviceIdx = was.PrvDeviceIdx;
    o.PrvChan1 = was.PrvChan1;
    o.PrvChan2 = was.PrvChan2;
    specs[size_t(TMiniPlayer::kOutput)] = o;
    // The specification is handed over before the usability check, so an output switched off in
    // the settings reaches the audio graph too.
    TAudioInit::SetOutputs(specs);
    if (o.Method < 0 || o.DevType == odNotUsed) return std::nullopt;
    return o;
}

} // namespace

TMiniPlayer::TMiniPlayer() : ProgressTimer(300, true), CloseTimer(500, false) {
    ProgressTimer.OnTimer = [this] { ProgressTick(); };
    CloseTimer.OnTimer = [this] {
        // Stopped first so that one end of playback gives one OnClose. The callback comes last,
        // with no member touched after it.
        CloseTimer.Stop();
        if (A) A->Stop();
        if (OnClose) OnClose();
    };
}

TMiniPlayer::~TMiniPlayer() { Release(); }

// The order matters: timers first, so no tick meets a half-freed player; then the engine that
// feeds the mixer, then the output that reads it, and the mixer last. Handles and flags are
// cleared, so a second call does nothing harmful and Prepare can call it on any path.
void TMiniPlayer::Release() {
    ProgressTimer.Stop();
    CloseTimer.Stop();
    if (A) A->Stop();
    A.reset();
    if (FOutputOpen) TAudioInit::FreeOutput(kOutput);
    FOutputOpen = false;
    if (FMixer) BASS_StreamFree(FMixer);
    FMixer = 0;
}

bool TMiniPlayer::Prepare(const QString& fileName) {
    FileName = fileName;
    NameText = fileName;
    // What the previous file used goes first (the timers start again with
    // the new file).
    Release();

    const std::optional<TOutputSpec> out = UseOutputSpec();
    int code = 0;
    if (out) {
        A = std::make_unique<TAudioEngine>(QStringLiteral("MiniPlayer"), this);
        A->SetDeviceIDX(0);
        A->AddOptions(eoKeepStream | eoUseMixer | eoGapKiller);
        A->SetSpeakerPos(out->Speakers | BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN);
        // BASS keeps the current device per thread, so it is chosen before the mixer is created.
        // Device 0 is the no-sound device, enough for a mixer that only decodes.
        BASS_SetDevice(0);
        // Silence while empty: the output reading it never waits on it.
        FMixer = BASS_Mixer_StreamCreate(DWORD(out->SampleFreq), 2,
                                         BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
        A->SethMixer(FMixer);
        TAudioInit::InitOutput(kOutput, FMixer);
        // Set before the error is read, so that Release also frees an output whose initialisation
        // failed.
        FOutputOpen = true;
        code = TAudioInit::OutputError(kOutput);
    }
    // Both a missing output and a failed one end here; code 0 in the message means output 2 is not
    // configured.
    if (!out || code != 0) {
        ProgressTimer.Stop();
        CloseTimer.Stop();
        const QString text = MsgStr(35) + QStringLiteral(" Code: ") + QString::number(code);
        if (DeviceWarning && DeviceWarning(text))
            ShowHelpFile(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/") +
                         QLatin1String(kPrelistenHelpTopic));
        Release();
        return false;
    }
    if (out->Method == 0) {
        // The sound layer's own device plays the engine's channel itself.
        A->RemoveOptions(eoUseMixer);
        A->SetDeviceIDX(out->DeviceIdx);
    }
    TPlaylistEntry entry = EmptyPlaylistEntry();
    entry.filename = fileName;
    A->CreateChannel(fileName, &entry);
    // The volume is set before Play, so the file does not start at another level. The stored
    // setting wins over the Volume member when Ini is present.
    SetVolume(Ini ? int(Ini->LastVolume()) : Volume);
    if (A->ErrCode() == 0) A->Play();
    // Catches a failed channel as well as a failed start, since Play is skipped when the channel
    // already has an error.
    if (A->ErrCode() != 0) {
        ProgressTimer.Stop();
        CloseTimer.Stop();
        if (PlayError) PlayError(QStringLiteral("Unable to play. Error %1").arg(GetBassErrorText(A->ErrCode(), false)));
        Release();
        return false;
    }
    // Started only after the play attempt succeeded, because a tick that finds the engine not
    // playing starts the close timer.
    ProgressTimer.Start();
    Changed();
    return true;
}

void TMiniPlayer::NetStreamStatus(int32_t streamID, int kind) {
    // Notices for another stream, such as a late one from the previous file, must not change this
    // file's display.
    if (!A || A->StreamID() != streamID) return;
    TNetworkStream* ns = A->NetStream();
    switch (kind) {
    case nsStatus:
        NameText =
            ns && !ns->Status().isEmpty() ? QStringLiteral("[%1] %2").arg(ns->Status(), FileName) : FileName;
        break;
    case nsConnected:
        // A user who paused while the stream was connecting stays paused.
        if (A->EngineState() != esPause) A->Play();
        break;
    case nsTitle:
        if (ns) NameText = QStringLiteral("%1 (%2)").arg(ns->SongTitle(), ns->StreamName());
        break;
    case nsError: {
        const int code = ns ? ns->ErrCode() : A->ErrCode();
        // Only stopped here: the engine is freed later, never inside its
        // own stream's notice.
        A->Stop();
        if (PlayError)
            PlayError(QStringLiteral("Unable to play. Error %1").arg(GetBassErrorText(code, false)));
        break;
    }
    default:
        return;
    }
    Changed();
}

void TMiniPlayer::ProgressTick() {
    // A length of 0 is treated like the end of playback, which also protects the division below.
    if (!A || A->SongLen() == 0 || A->EngineState() != esPlay) {
        PosText = QStringLiteral("00:00/00:00");
        Bar = 0;
        NameText.clear();
        // Ticks come closer together than the close delay, so starting the timer again on each one
        // could keep postponing the close.
        if (!CloseTimer.Enabled()) CloseTimer.Start();
    } else {
        const int64_t pos = A->GetSongPos();
        const int64_t len = A->SongLen();
        PosText = MsToMinSec(pos) + u'/' + MsToMinSec(len);
        // The bar counts thousandths: 90000 of 240000 ms gives 375. The clamp covers a position
        // reported past the length.
        Bar = int(std::clamp<int64_t>(pos * 1000 / len, 0, 1000));
    }
    Changed();
}

void TMiniPlayer::PauseResume() {
    if (!A) return;
    if (A->EngineState() == esPause) {
        A->Play();
        ProgressTimer.Start();
    } else {
        A->Pause(0);
        // The timer has to rest during a pause: ProgressTick would take the paused engine for one
        // that has ended and have the window closed.
        ProgressTimer.Stop();
    }
    Changed();
}

void TMiniPlayer::Step(int delta) {
    if (!SelectedRow || !RowCount) return;
    const int sel = SelectedRow();
    if (sel < 0) return;
    const int target = sel + delta;
    // Stepping does not wrap: at row 0 a step of -1, or at the last row a step of +1, leaves the
    // current file playing.
    if (target < 0 || target >= RowCount()) return;
    if (SelectRow) SelectRow(target);
    if (RowFile) Prepare(RowFile(target));
}

void TMiniPlayer::SetVolume(int position) {
    Volume = std::clamp(position, 0, 100);
    // Without an engine only the member changes; the outputs and the stored setting keep their
    // values.
    if (!A) return;
    // Base's only audible stream is this engine's, so its volume stands for
    // the process's stream volume; the outputs after the main one follow.
    A->SetVolume(Volume);
    for (int i = 1; i < int(TAudioInit::Outputs().size()); ++i)
        TAudioInit::SetDeviceVolume(i, Volume);
    if (Ini) Ini->LastVolume = Volume;
    Changed();
}

void TMiniPlayer::SeekTo(int64_t ms) {
    if (A) A->SetSongPos(ms, true);
}

} // namespace kx
