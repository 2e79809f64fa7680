// The plug-in calls of the DSP chains (see kx_soundvst.h) over the LADSPA host.
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundplugin.h"
#include "platform/sound/kx_wadsptitle.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace kx::sound {

namespace {

// The plug-in behind a handle; with the graph lock held.
TPlugin* PluginOf(DWORD vst) {
    // Both an unknown handle and the handle of some other kind of effect end up as null here,
    // since dynamic_cast passes null through. Callers report either case as BASS_ERROR_HANDLE.
    return dynamic_cast<TPlugin*>(FindFxLocked(vst));
}

// Opening is left to the callback because the plug-in needs the rate and channel count that
// AttachFx hands over. The callback picks the LV2 or LADSPA opener by the form of the name, and
// returns null when neither gives a plug-in.
HFX AttachPlugin(DWORD chan, const std::string& file, int priority) {
    return AttachFx(
        chan,
        [&](int rate, int chans) -> std::unique_ptr<IFx> {
            std::string why;
            std::unique_ptr<TPlugin> p =
                IsLv2Uri(file) ? OpenLv2(file, rate, chans, &why) : OpenLadspa(file, rate, chans, &why);
            // Ports that do not fit the channel, or that an effect on a
            // channel cannot feed (MIDI, events: an instrument), are a format
            // matter; everything else means the plug-in does not load.
            const bool format = why.find("do not fit") != std::string::npos ||
                                why.find("ports other than") != std::string::npos;
            // The code is chosen by searching the opener's message, so the two phrases above must
            // stay in step with the wording in the openers. A reason containing "do not fit" gives
            // BASS_ERROR_FORMAT; any text without either phrase, even an empty one, gives
            // BASS_ERROR_FILEOPEN.
            if (!p) SetError(format ? BASS_ERROR_FORMAT : BASS_ERROR_FILEOPEN);
            return p;
        },
        priority);
}

// Cuts text that is too long and still terminates it: with size 8, "Compressor" becomes "Compres".
void Copy(char* dst, size_t size, const std::string& src) {
    std::snprintf(dst, size, "%s", src.c_str());
}

// Winamp DSP plug-ins: loaded files, each set on at most one channel.
struct TWadsp {
    std::string file, title, fileName;
    bool started = false;
    // chan and fx are set and cleared together; fx == 0 means the plug-in is on no channel.
    DWORD chan = 0;
    HFX fx = 0;
};
std::mutex gWadspMutex; // guards gWadsp and gWadspNext
std::map<DWORD, TWadsp> gWadsp;
// Starts at 1 because BASS_WADSP_Load returns 0 for failure. It isn't reset by BASS_WADSP_Free, so
// old handles don't come back to life on a later load.
DWORD gWadspNext = 1;

} // namespace

} // namespace kx::sound

using namespace kx::sound;

DWORD BASS_VST_ChannelSetDSP(DWORD chan, const void* file, DWORD flags, int priority) {
    if (!file) return Fail(BASS_ERROR_FILEOPEN, DWORD(0));
    return AttachPlugin(chan, FileNameToUtf8(file, flags), priority);
}

BOOL BASS_VST_ChannelRemoveDSP(DWORD chan, DWORD vst) {
    return BASS_ChannelRemoveFX(chan, vst);
}

BOOL BASS_VST_EmbedEditor(DWORD vst, void*) {
    std::lock_guard lock(Graph().Lock);
    return Fail(PluginOf(vst) ? BASS_ERROR_NOTAVAIL : BASS_ERROR_HANDLE, FALSE);
}

BOOL BASS_VST_GetInfo(DWORD vst, BASS_VST_INFO* info) {
    std::lock_guard lock(Graph().Lock);
    TPlugin* p = PluginOf(vst);
    if (!p) return Fail(BASS_ERROR_HANDLE, FALSE);
    // The handle is checked first, so a bad handle together with a null info reports
    // BASS_ERROR_HANDLE.
    if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    *info = {};
    info->uniqueID = p->UniqueId();
    Copy(info->effectName, sizeof info->effectName, p->EffectName());
    Copy(info->productName, sizeof info->productName, p->EffectName());
    Copy(info->vendorName, sizeof info->vendorName, p->VendorName());
    info->chansIn = DWORD(p->ChansIn());
    info->chansOut = DWORD(p->ChansOut());
    info->hasEditor = 1; // the settings' text editor serves every plug-in
    info->dspHandle = vst;
    return Ok(TRUE);
}

int BASS_VST_GetParamCount(DWORD vst) {
    std::lock_guard lock(Graph().Lock);
    TPlugin* p = PluginOf(vst);
    return p ? Ok(p->ParamCount()) : Fail(BASS_ERROR_HANDLE, -1);
}

// Returns the value on the normalised scale that BASS_VST_SetParam takes, not in the plug-in's own
// units. A bad handle or index gives 0.0f, so the error code is what marks the failure.
float BASS_VST_GetParam(DWORD vst, int index) {
    std::lock_guard lock(Graph().Lock);
    TPlugin* p = PluginOf(vst);
    if (!p) return Fail(BASS_ERROR_HANDLE, 0.0f);
    if (index < 0 || index >= p->ParamCount()) return Fail(BASS_ERROR_ILLPARAM, 0.0f);
    return Ok(ToNormal(p->Param(index), p->Value(index)));
}

BOOL BASS_VST_SetParam(DWORD vst, int index, float value) {
    std::lock_guard lock(Graph().Lock);
    TPlugin* p = PluginOf(vst);
    if (!p) return Fail(BASS_ERROR_HANDLE, FALSE);
    // NaN and infinities are refused before the conversion. A finite value isn't range-checked
    // here but goes to FromNormal as it is.
    if (index < 0 || index >= p->ParamCount() || !std::isfinite(value))
        return Fail(BASS_ERROR_ILLPARAM, FALSE);
    p->SetValue(index, FromNormal(p->Param(index), value));
    return Ok(TRUE);
}

BOOL BASS_VST_GetParamInfo(DWORD vst, int index, BASS_VST_PARAM_INFO* info) {
    std::lock_guard lock(Graph().Lock);
    TPlugin* p = PluginOf(vst);
    if (!p) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (!info || index < 0 || index >= p->ParamCount()) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    *info = {};
    const TPluginParam& par = p->Param(index);
    Copy(info->name, sizeof info->name, par.name);
    // The display text shows the current value, while defaultValue below is the default, on the
    // same scale as BASS_VST_GetParam.
    Copy(info->display, sizeof info->display, DisplayText(par, p->Value(index)));
    info->defaultValue = ToNormal(par, par.def);
    return Ok(TRUE);
}

BOOL BASS_VST_Resume(DWORD vst) {
    std::lock_guard lock(Graph().Lock);
    TPlugin* p = PluginOf(vst);
    if (!p) return Fail(BASS_ERROR_HANDLE, FALSE);
    p->Resume();
    return Ok(TRUE);
}

// ---- Winamp DSP ---------------------------------------------------------------------------------
DWORD BASS_WADSP_Load(const void* file, int, int, int, int, void*) {
    if (!file) return Fail(BASS_ERROR_FILEOPEN, DWORD(0));
    // Only the path outlives the trial: the instances opened below are dropped at once, and
    // BASS_WADSP_ChannelSetDSP opens the file again at the channel's own format. Stereo is tried
    // first, then mono, so a plug-in that fits just one of them is still accepted.
    const std::string path = static_cast<const char*>(file);
    // Proven loadable now, so a broken file is refused here rather than on a channel.
    if (!OpenLadspa(path, 48000, 2, nullptr) && !OpenLadspa(path, 48000, 1, nullptr))
        return Fail(BASS_ERROR_FILEOPEN, DWORD(0));
    // Taken after the trial opens, so that loading a file doesn't hold up the other WADSP calls.
    std::lock_guard lock(gWadspMutex);
    const DWORD h = gWadspNext++;
    gWadsp[h].file = path;
    return Ok(h);
}

// Only sets the flag that BASS_WADSP_ChannelSetDSP requires; no plug-in instance is created yet.
BOOL BASS_WADSP_Start(DWORD plugin, DWORD, void*) {
    std::lock_guard lock(gWadspMutex);
    auto it = gWadsp.find(plugin);
    if (it == gWadsp.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
    it->second.started = true;
    return Ok(TRUE);
}

DWORD BASS_WADSP_ChannelSetDSP(DWORD plugin, DWORD chan, int priority) {
    std::string file;
    {
        // The path is copied out and the lock released, because BASS_WADSP_ChannelRemoveDSP below
        // locks the same non-recursive mutex.
        std::lock_guard lock(gWadspMutex);
        auto it = gWadsp.find(plugin);
        if (it == gWadsp.end()) return Fail(BASS_ERROR_HANDLE, DWORD(0));
        if (!it->second.started) return Fail(BASS_ERROR_START, DWORD(0));
        file = it->second.file;
    }
    BASS_WADSP_ChannelRemoveDSP(plugin); // one channel at a time
    const HFX fx = AttachPlugin(chan, file, priority);
    // The old effect is already off by now, so after a failed attach the plug-in is on no channel.
    // The error code stays as the attach left it.
    if (!fx) return 0;
    std::lock_guard lock(gWadspMutex);
    auto it = gWadsp.find(plugin);
    // The lock was free during the attach, so the entry is looked up again. Without the removal
    // here, the new effect would stay on the channel with no record pointing to it.
    if (it == gWadsp.end()) { // freed meanwhile
        BASS_ChannelRemoveFX(chan, fx);
        return Fail(BASS_ERROR_HANDLE, DWORD(0));
    }
    it->second.chan = chan;
    it->second.fx = fx;
    return Ok(fx);
}

BOOL BASS_WADSP_ChannelRemoveDSP(DWORD plugin) {
    DWORD chan = 0;
    HFX fx = 0;
    {
        std::lock_guard lock(gWadspMutex);
        auto it = gWadsp.find(plugin);
        if (it == gWadsp.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
        // Swapping with zeros reads and clears the record in one step under the lock. A second
        // call then finds fx == 0, removes nothing and still returns TRUE.
        std::swap(chan, it->second.chan);
        std::swap(fx, it->second.fx);
    }
    if (fx) BASS_ChannelRemoveFX(chan, fx); // the channel may be gone already
    return Ok(TRUE);
}

// Also takes the plug-in off its channel; it needs BASS_WADSP_Start again before it can be set on
// another.
BOOL BASS_WADSP_Stop(DWORD plugin) {
    if (!BASS_WADSP_ChannelRemoveDSP(plugin)) return FALSE;
    std::lock_guard lock(gWadspMutex);
    gWadsp[plugin].started = false;
    return Ok(TRUE);
}

BOOL BASS_WADSP_Config(DWORD plugin) {
    std::lock_guard lock(gWadspMutex);
    return Fail(gWadsp.count(plugin) ? BASS_ERROR_NOTAVAIL : BASS_ERROR_HANDLE, FALSE);
}

BOOL BASS_WADSP_SetSongTitle(DWORD plugin, const char* title) {
    std::lock_guard lock(gWadspMutex);
    auto it = gWadsp.find(plugin);
    if (it == gWadsp.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
    // A null title is stored as an empty one, as std::string can't be built from null.
    it->second.title = title ? title : "";
    return Ok(TRUE);
}

BOOL BASS_WADSP_GetSongTitle(DWORD plugin, char* buffer, DWORD size) {
    std::lock_guard lock(gWadspMutex);
    auto it = gWadsp.find(plugin);
    if (it == gWadsp.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
    // A null buffer or zero size still returns TRUE with nothing written. A long title is cut:
    // size 4 turns "Song" into "Son".
    if (buffer && size) Copy(buffer, size, it->second.title);
    return Ok(TRUE);
}

BOOL BASS_WADSP_SetFileName(DWORD plugin, const char* file) {
    std::lock_guard lock(gWadspMutex);
    auto it = gWadsp.find(plugin);
    if (it == gWadsp.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
    it->second.fileName = file ? file : "";
    return Ok(TRUE);
}

BOOL BASS_WADSP_FreeDSP(DWORD plugin) {
    // Detaching comes before the erase, since the record holds the only copy of chan and fx kept
    // here. It also checks the handle and sets the error.
    if (!BASS_WADSP_ChannelRemoveDSP(plugin)) return FALSE;
    std::lock_guard lock(gWadspMutex);
    gWadsp.erase(plugin);
    return Ok(TRUE);
}

BOOL BASS_WADSP_Free() {
    std::vector<DWORD> all;
    {
        std::lock_guard lock(gWadspMutex);
        // Handles are collected first because BASS_WADSP_FreeDSP locks this mutex and erases from
        // the map, which would deadlock and break the iteration if called from this loop.
        for (auto& [h, w] : gWadsp)
            all.push_back(h);
    }
    // A handle that another thread has freed since the snapshot just fails in the call, and the
    // result is ignored.
    for (DWORD h : all)
        BASS_WADSP_FreeDSP(h);
    return Ok(TRUE);
}
