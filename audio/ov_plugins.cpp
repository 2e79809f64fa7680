#include "audio/ov_plugins.h"

#include "foundation/ov_errorreport.h"
#include "foundation/ov_systemini.h"
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundplugin.h"

#include <QtCore/QDir>

#include <algorithm>
#include <exception>
#include <optional>

namespace kx {

namespace {

struct TPluginModule {
    TSystemIniBase* Settings = nullptr;
    QString DataFolder, PluginFolder, ConfirmText;
    std::function<void()> EncoderEditorInit;
    std::function<void(QWidget*)> Translator;
    std::optional<std::vector<TPluginItem>> Winamp, Vst;
    std::vector<std::pair<const void*, TStopVSTItems>> Frames;
    TPluginReporter Reporter;
    TDSPItemChanged ItemChanged;
};
TPluginModule& Module() {
    static TPluginModule m;
    return m;
}

QString WithSlash(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    return folder;
}

void Report(const QString& text, const QString& caption) {
    if (Module().Reporter)
        Module().Reporter(text, caption);
    else
        ReportError(text);
}

// The files (not folders) of folder matching mask, by name.
QStringList ListFiles(const QString& folder, const QString& mask) {
    return QDir(folder).entryList({mask}, QDir::Files, QDir::Name);
}

void FreeWinamp() {
    BASS_WADSP_Free();
    Module().Winamp.reset();
}

} // namespace

void InitPluginModule(TSystemIniBase& settings, const QString& dataFolder, const QString& pluginFolder,
                      const QString& confirmText, std::function<void()> encoderEditorInit,
                      std::function<void(QWidget*)> translator) {
    TPluginModule& m = Module();
    m.Settings = &settings;
    m.DataFolder = WithSlash(dataFolder);
    m.PluginFolder = WithSlash(pluginFolder);
    m.ConfirmText = confirmText;
    m.EncoderEditorInit = std::move(encoderEditorInit);
    m.Translator = std::move(translator);
}

void DonePluginModule() {
    FreeWinamp();
    TPluginModule& m = Module();
    m.Vst.reset();
    m.Frames.clear();
    m.Settings = nullptr;
    m.DataFolder.clear();
    m.PluginFolder.clear();
}

QString GetPluginFolder() {
    return Module().PluginFolder;
}

TSystemIniBase* GetPluginSystemSettings() {
    return Module().Settings;
}

QString GetEqualizerPresetFolder() {
    return Module().DataFolder + QStringLiteral("Presets/Equalizer/");
}

QString GetPluginConfirmText() {
    return Module().ConfirmText;
}

const std::function<void()>& GetEncoderEditorInit() {
    return Module().EncoderEditorInit;
}

const std::function<void(QWidget*)>& GetFormTranslator() {
    return Module().Translator;
}

void SetPluginReporter(TPluginReporter reporter) {
    Module().Reporter = std::move(reporter);
}

// ---------------------------------------------------------------- enumeration

void EnumWinampDSPPlugins() {
    TPluginModule& m = Module();
    if (!m.Settings || !m.Settings->AllowWinampPlugins()) {
        FreeWinamp();
        return;
    }
    if (m.Winamp) return;
    m.Winamp.emplace();
    for (const QString& file : ListFiles(m.PluginFolder, QStringLiteral("*.so"))) {
        for (const sound::TLadspaEntry& e : sound::ListLadspa((m.PluginFolder + file).toStdString())) {
            const QString id = file + u':' + QString::fromStdString(e.label);
            const QByteArray path = (m.PluginFolder + id).toUtf8();
            const DWORD h = BASS_WADSP_Load(path.constData(), 0, 0, 10, 10, nullptr);
            if (!h) continue; // not an effect on a channel (a generator), or broken
            m.Winamp->push_back(
                {QStringLiteral("(DSP) %1 [%2]").arg(QString::fromStdString(e.name), id), id, ptDSP, h});
        }
    }
}

void EnumVSTPlugins() {
    TPluginModule& m = Module();
    if (!m.Settings || !m.Settings->AllowVstPlugins()) {
        // A copy: a frame may unregister while it stops its items.
        const auto frames = m.Frames;
        for (const auto& [frame, stop] : frames)
            if (stop) stop();
        m.Vst.reset();
        return;
    }
    if (m.Vst) return;
    m.Vst.emplace();
    // Each plug-in is tried on a dummy stream, as a chain would run it.
    const HSTREAM dummy =
        BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_DUMMY, nullptr);
    for (const QString& line : m.Settings->VSTFolder()) {
        const QString folder = WithSlash(line.trimmed());
        if (folder.isEmpty()) continue;
        for (const sound::TLv2Entry& e : sound::ListLv2(folder.toStdString())) {
            const QString uri = QString::fromStdString(e.uri);
            const QByteArray name = e.uri.c_str();
            DWORD h = 0;
            QString why;
            try {
                h = BASS_VST_ChannelSetDSP(dummy, name.constData(), 0, 1);
                if (!h && BASS_ErrorGetCode() == BASS_ERROR_FILEOPEN) {
                    std::string reason;
                    sound::OpenLv2(e.uri, 44100, 2, &reason);
                    why = reason.empty() ? QStringLiteral("the plug-in does not load")
                                         : QString::fromStdString(reason);
                }
            } catch (const std::exception& ex) {
                why = QString::fromLocal8Bit(ex.what());
            }
            if (!why.isEmpty()) {
                Report(QStringLiteral("Error loading VST plugin (%1): %2 h=%3").arg(uri, why).arg(h),
                       QStringLiteral("Error"));
            }
            // No handle without an error: an instrument or a plug-in whose
            // ports do not fit a stereo channel; it is no chain effect.
            if (!h) continue;
            BASS_VST_INFO info{};
            BASS_VST_GetInfo(h, &info);
            BASS_VST_ChannelRemoveDSP(dummy, h);
            const QString display =
                QStringLiteral("(VST) %1 %2 [%3]")
                    .arg(QString::fromUtf8(info.vendorName), QString::fromUtf8(info.effectName),
                         QString::fromStdString(e.bundle));
            m.Vst->push_back({display, uri, ptVST, 0});
        }
    }
    if (dummy) BASS_StreamFree(dummy);
}

const std::vector<TPluginItem>* WinampDSPPlugins() {
    return Module().Winamp ? &*Module().Winamp : nullptr;
}

const std::vector<TPluginItem>* VSTPlugins() {
    return Module().Vst ? &*Module().Vst : nullptr;
}

std::unique_ptr<TDSPItemsC> GetAvailableDSPItems() {
    auto items = std::make_unique<TDSPItemsC>();
    for (const auto& [name, kind] :
         {std::pair{"Equalizer", dspEqualizer}, std::pair{"Compressor", dspCompressor}}) {
        TDSPItemC& d = items->Add();
        d.T = dspIntegrated;
        d.IntDSPKind = kind;
        d.DispName = QString::fromLatin1(name);
    }
    EnumVSTPlugins();
    EnumWinampDSPPlugins();
    for (const std::vector<TPluginItem>* list : {WinampDSPPlugins(), VSTPlugins()}) {
        if (!list) continue;
        for (const TPluginItem& p : *list) {
            TDSPItemC& d = items->Add();
            d.T = dspPlugin;
            d.DispName = p.DisplayName;
            d.PluginType = p.T;
            d.PluginPath = p.Path;
            d.H = p.H;
        }
    }
    return items;
}

// ---------------------------------------------------------------- DSP manager frames

void RegisterDSPFrameWindow(const void* frame, TStopVSTItems stopVstItems) {
    UnregisterDSPFrameWindow(frame);
    if (frame) Module().Frames.emplace_back(frame, std::move(stopVstItems));
}

void UnregisterDSPFrameWindow(const void* frame) {
    auto& f = Module().Frames;
    f.erase(std::remove_if(f.begin(), f.end(), [&](const auto& e) { return e.first == frame; }), f.end());
}

int DSPFrameWindowCount() {
    return int(Module().Frames.size());
}

void SetDSPItemChangedHook(TDSPItemChanged hook) {
    Module().ItemChanged = std::move(hook);
}

void DSPItemChanged(TDSPItemC& item) {
    if (Module().ItemChanged) Module().ItemChanged(item);
}

} // namespace kx
