/*
 * Starts, feeds and stops the effects of a DSP chain on a channel. StartDSPChain takes the items
 * marked psActive and passes them to StartDSPItem, which branches into built-in effect, ptVST and
 * ptDSP, and loads the item's Params once the effect is on the channel. StopDSPItem goes the other
 * way and saves plug-in values into Params before it lets go of the handles. IntDsp, H and Fx in
 * the item record what has been attached, while State is both a condition for moving parameters
 * and the wish that the next chain start reads.
 */
#include "audio/ov_dspmanager.h"

#include "audio/ov_plugins.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstring>

namespace kx {

namespace {

// Shared by all three kinds of item, so that priority ranks none of them before another.
constexpr int kChainPriority = 49;

// " -3 " gives -3, but "1.5" is not a whole number and gives 0, as does empty text.
int ReadWholeNumber(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// The name is pasted into a path, so separators and the two dot names are refused; they could lead
// out of the preset folder.
bool IsBarePresetName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

} // namespace

double ReadInvariantNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok); // QString reads "." whatever the locale
    return ok ? v : 0.0;
}

// The choice is made anew at each call, so effects follow the plug-in module's settings from the
// moment they exist.
TSystemIniBase& DSPSystemSettings() {
    if (TSystemIniBase* s = GetPluginSystemSettings()) return *s;
    return SystemIni();
}

// ---------------------------------------------------------------- built-in effects

void TIntegratedDSP::RemoveFx() {
    // A non-zero FHFX is the sign that the effect is on the channel; clearing it makes a second
    // removal harmless.
    if (FHFX) BASS_ChannelRemoveFX(FChan, FHFX);
    FHFX = 0;
}

void TIntegratedDSPEq::SetDSP(bool a) {
    if (!a) {
        RemoveFx();
        return;
    }
    // Switching on twice must not put a second equaliser on the channel.
    if (FHFX) return;
    FHFX = BASS_ChannelSetFX(FChan, BASS_FX_BFX_PEAKEQ, kChainPriority);
    // FHFX stays 0 here, which StartDSPItem reads through FxHandle as a failed start.
    if (!FHFX) return;
    const TSystemIniBase& s = DSPSystemSettings();
    // Only bands the settings describe: a band count above the list of
    // centre frequencies sets no band without one.
    const int bands = std::clamp(s.BandsNum(), 0, s.EQBands->Count());
    // Each band gets its centre and width here at gain 0, so the equaliser starts flat; UpdateDSP
    // later changes nothing but the gains.
    for (int i = 0; i < bands; ++i) {
        BASS_BFX_PEAKEQ p{};
        p.lBand = i;
        p.fBandwidth = s.Bandwidth();
        p.fQ = 0;
        p.fCenter = (*s.EQBands)[i].CenterFreq();
        p.fGain = 0;
        p.lChannel = BASS_BFX_CHANALL;
        BASS_FXSetParameters(FHFX, &p);
    }
}

void TIntegratedDSPEq::UpdateDSP() {
    const TSystemIniBase& s = DSPSystemSettings();
    const QStringList& gains = FD.Params();
    // Ten gains for twelve bands change nothing at all, rather than setting the first ten.
    if (!FHFX || gains.size() != s.BandsNum()) return;
    for (int i = 0; i < gains.size(); ++i) {
        BASS_BFX_PEAKEQ p{};
        p.lBand = i;
        // Reading the band first keeps its centre and width when it is written back with a new
        // gain. A band that cannot be read is skipped.
        if (!BASS_FXGetParameters(FHFX, &p)) continue;
        p.fGain = float(ReadWholeNumber(gains[i]));
        BASS_FXSetParameters(FHFX, &p);
    }
}

void TIntegratedDSPCompressor::SetDSP(bool a) {
    if (!a) {
        RemoveFx();
        return;
    }
    // No values are set at this point; the effect runs on its defaults until UpdateDSP finds five
    // Params.
    if (!FHFX) FHFX = BASS_ChannelSetFX(FChan, BASS_FX_BFX_COMPRESSOR2, kChainPriority);
}

void TIntegratedDSPCompressor::UpdateDSP() {
    const QStringList& v = FD.Params();
    if (!FHFX || v.size() != 5) return;
    BASS_BFX_COMPRESSOR2 p{};
    p.fGain = float(ReadInvariantNumber(v[0]));
    p.fThreshold = float(ReadInvariantNumber(v[1]));
    p.fRatio = float(ReadInvariantNumber(v[2]));
    p.fAttack = float(ReadInvariantNumber(v[3]));
    p.fRelease = float(ReadInvariantNumber(v[4]));
    p.lChannel = BASS_BFX_CHANALL;
    BASS_FXSetParameters(FHFX, &p); // values the effect cannot take leave it as it was
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointer type.
TIntegratedDSPClass GetIntegratedDSPClass(int kind) {
    switch (kind) {
    case dspEqualizer:
        return [](TDSPItemC& d, DWORD chan) -> std::unique_ptr<TIntegratedDSP> {
            return std::make_unique<TIntegratedDSPEq>(d, chan);
        };
    case dspCompressor:
        return [](TDSPItemC& d, DWORD chan) -> std::unique_ptr<TIntegratedDSP> {
            return std::make_unique<TIntegratedDSPCompressor>(d, chan);
        };
    default:
        return nullptr;
    }
}

TIntegratedDSP* IntDspOf(const TDSPItemC& item) {
    // The cast gives null both for an item without an effect object and for an object of another
    // class.
    return dynamic_cast<TIntegratedDSP*>(item.IntDsp.get());
}

// ---------------------------------------------------------------- VST parameters

DWORD PluginParamHandle(const TDSPItemC& item) {
    if (item.T() != dspPlugin) return 0;
    // For ptDSP, H is the loaded plug-in and Fx its instance on the channel; the parameters belong
    // to the instance.
    return item.PluginType() == ptVST ? item.H : item.PluginType() == ptDSP ? item.Fx : 0;
}

void LoadVSTParams(TDSPItemC& item) {
    const DWORD h = PluginParamHandle(item);
    // Callers must set psActive before this call, or the stored values are silently not applied.
    if (!h || item.State() != psActive) return;
    const QStringList& v = item.Params();
    if (BASS_VST_GetParamCount(h) != v.size()) return; // another version of the plug-in: its defaults
    for (int i = 0; i < v.size(); ++i)
        BASS_VST_SetParam(h, i, float(ReadInvariantNumber(v[i])));
}

void SaveVSTParams(TDSPItemC& item) {
    const DWORD h = PluginParamHandle(item);
    if (!h || item.State() != psActive) return;
    const int n = BASS_VST_GetParamCount(h);
    if (n < 0) return; // the handle is gone: keep what was stored
    QStringList v;
    // Nine significant digits bring any float back exactly, and QString::number writes the "."
    // that ReadInvariantNumber expects.
    for (int i = 0; i < n; ++i)
        v << QString::number(double(BASS_VST_GetParam(h, i)), 'g', 9);
    item.Params = v;
}

// ---------------------------------------------------------------- presets

bool LoadEqualizerPreset(const QString& name, std::vector<int>& values) {
    if (!IsBarePresetName(name)) return false;
    QString folder = GetEqualizerPresetFolder();
    // Without plug-in settings the folder just read is replaced by the process's own, the same
    // fallback DSPSystemSettings makes.
    if (!GetPluginSystemSettings()) folder = DataFolder() + QStringLiteral("Presets/Equalizer/");
    const QString file = folder + name + QStringLiteral(".eqp");
    if (!QFileInfo(file).isFile()) return false;
    const TKxIniFile ini(file);
    const QByteArray b = ini.ReadBinary(QStringLiteral("Equalizer"), QStringLiteral("Settings"));
    // Twelve values of four bytes. The check comes before the clear, so a malformed preset leaves
    // the caller's values alone.
    if (b.size() != 48) return false;
    values.clear();
    // The lowest byte comes first, and the uint8_t cast stops high bytes from spreading their
    // sign: FD FF FF FF becomes 0xFFFFFFFD, which is -3.
    for (int i = 0; i < 12; ++i) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= uint32_t(uint8_t(b[i * 4 + k])) << (8 * k);
        values.push_back(int(int32_t(v)));
    }
    return true;
}

// ---------------------------------------------------------------- start and stop

namespace {

// The loaded DSP plug-in of an item that has none yet, from the list.
uint32_t FindWinampPlugin(const QString& path) {
    // The list is filled before it is searched; the path has to match exactly, letter case
    // included.
    EnumWinampDSPPlugins();
    if (const std::vector<TPluginItem>* list = WinampDSPPlugins())
        for (const TPluginItem& p : *list)
            if (p.Path == path) return p.H;
    return 0;
}

} // namespace

bool StartDSPItem(TDSPItemC& item, DWORD chan) {
    if (item.T() == dspIntegrated) {
        if (const TIntegratedDSP* running = IntDspOf(item)) {
            // The same channel means the effect is already in place, so a repeated start leaves it
            // untouched.
            if (running->Chan() == chan) return true;
            item.IntDsp.reset(); // left from a mix that was freed and made anew
        }
        const TIntegratedDSPClass make = GetIntegratedDSPClass(item.IntDSPKind());
        if (!make) return false;
        std::unique_ptr<TIntegratedDSP> fx = make(item, chan);
        fx->SetDSP(true);
        // The object is still local here, so a failure destroys it and leaves the item's State as
        // it was.
        if (!fx->FxHandle()) return false;
        item.State = psActive;
        fx->UpdateDSP();
        item.IntDsp = std::move(fx);
        return true;
    }
    if (item.PluginType() == ptVST) {
        // H alone does not prove that the plug-in runs; a handle that no longer answers gives a
        // negative count, and a new instance is started below.
        if (item.H && BASS_VST_GetParamCount(item.H) >= 0) return true; // running
        const QByteArray path = item.PluginPath().toUtf8();
        const DWORD h = BASS_VST_ChannelSetDSP(chan, path.constData(), 0, kChainPriority);
        if (!h) return false;
        BASS_VST_INFO info{};
        BASS_VST_GetInfo(h, &info);
        item.H = h;
        // Active before its values are loaded, so a newly started item
        // takes what it stored.
        item.State = psActive;
        LoadVSTParams(item);
        return true;
    }
    if (item.PluginType() == ptDSP) {
        // H outlives a stop, so the search is needed just for an item that has not found its
        // plug-in yet.
        if (!item.H) item.H = FindWinampPlugin(item.PluginPath());
        if (!item.H || !BASS_WADSP_Start(item.H, 0, nullptr)) return false;
        item.Fx = BASS_WADSP_ChannelSetDSP(item.H, chan, kChainPriority);
        // Undoes the start above, so the plug-in is not left started without an effect on the
        // channel.
        if (!item.Fx) {
            BASS_WADSP_Stop(item.H);
            return false;
        }
        item.State = psActive;
        LoadVSTParams(item); // its control ports as they were
        return true;
    }
    return false;
}

void StopDSPItem(TDSPItemC& item, DWORD chan) {
    if (item.T() == dspIntegrated) {
        // The effect has to be taken off first; deleting the object does not remove it from the
        // channel.
        if (TIntegratedDSP* fx = IntDspOf(item)) fx->SetDSP(false);
        item.IntDsp.reset();
    } else if (item.PluginType() == ptVST) {
        if (item.H) {
            // Must come before the removal and before psOff: saving needs a handle that answers
            // and an item still marked active.
            SaveVSTParams(item);
            BASS_VST_ChannelRemoveDSP(chan, item.H);
        }
        item.Frm.reset();
        item.H = 0;
    } else if (item.PluginType() == ptDSP) {
        // Reads through Fx, so it has to run before the stop and before Fx is cleared.
        SaveVSTParams(item);
        if (item.H) BASS_WADSP_Stop(item.H); // the loaded plug-in stays for the next start
        item.Frm.reset();
        item.Fx = 0;
    }
    // Set for each kind, even when nothing was running; StartDSPChain will pass over the item
    // until it is marked active again.
    item.State = psOff;
}

void StartDSPChain(TDSPItemsC& chain, DWORD chan) {
    const TSystemIniBase& s = DSPSystemSettings();
    for (TDSPItemC& item : chain) {
        if (item.State() != psActive) continue;
        if (item.T() == dspPlugin) {
            // A kind that is not allowed is skipped without touching State, so the item starts
            // with a later chain start once the setting permits it.
            if (item.PluginType() == ptVST && !s.AllowVstPlugins()) continue;
            if (item.PluginType() == ptDSP && !s.AllowWinampPlugins()) continue;
        }
        // The result is not used: one item that cannot run does not keep the following ones from
        // starting.
        StartDSPItem(item, chan);
    }
}

} // namespace kx
