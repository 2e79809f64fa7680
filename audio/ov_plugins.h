#pragma once
// The effect plug-ins a DSP chain can hold: the plug-in module's settings
// (system settings, data folder, plug-in folder), the lists of installed
// LADSPA plug-ins (the chains' "DSP" kind, from the plug-in folder) and LV2
// plug-ins (the "VST" kind, from the settings' VSTFolder folders), and every
// effect that can be added to a chain.
//
// One plug-in module per process; its state is one object inside the unit.
// Main thread only.

#include "foundation/ov_settypes.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kx {

class TSystemIniBase;

struct TPluginItem {
    QString DisplayName;
    QString Path; // DSP: "file.so:label" in the plug-in folder; VST: the plug-in's URI
    TPluginType T = ptDSP;
    uint32_t H = 0; // DSP: the loaded plug-in; VST: 0
};

// Stores the module's settings. pluginFolder and the data folder get a
// trailing separator. The two callbacks are kept for the DSP manager frames.
void InitPluginModule(TSystemIniBase& settings, const QString& dataFolder, const QString& pluginFolder,
                      const QString& confirmText, std::function<void()> encoderEditorInit = {},
                      std::function<void(QWidget*)> translator = {});
// Frees both lists and the loaded plug-ins, and forgets the settings.
void DonePluginModule();

QString GetPluginFolder();
// The settings InitPluginModule stored (null before).
TSystemIniBase* GetPluginSystemSettings();
// The data folder's Presets/Equalizer/, with a trailing separator.
QString GetEqualizerPresetFolder();
QString GetPluginConfirmText();
const std::function<void()>& GetEncoderEditorInit();
const std::function<void(QWidget*)>& GetFormTranslator();

// LADSPA plug-ins allowed (AllowWinampPlugins): on the first call, every
// plug-in of every "*.so" library in the plug-in folder is loaded and listed
// as "(DSP) <name> [file.so:label]"; later calls keep that list. Not allowed:
// the loaded plug-ins are freed and the list dropped.
void EnumWinampDSPPlugins();
// LV2 plug-ins allowed (AllowVstPlugins): on the first call, every plug-in
// whose bundle lies in one of the VSTFolder folders and that runs as an
// effect is listed as "(VST) <vendor> <effect> [<bundle>]". Not allowed:
// every registered DSP manager frame stops its VST items and the list is
// dropped.
void EnumVSTPlugins();
// The lists as they are now (null: not enumerated, or switched off).
const std::vector<TPluginItem>* WinampDSPPlugins();
const std::vector<TPluginItem>* VSTPlugins();

// Every effect that can be added: "Equalizer", "Compressor", then (after
// enumerating) the DSP plug-ins and then the VST plug-ins.
std::unique_ptr<TDSPItemsC> GetAvailableDSPItems();

// Plug-in load errors ("Error loading VST plugin (%s): %s h=%d", caption
// "Error"). By default they go to the event log (ReportError); an empty
// reporter restores that.
using TPluginReporter = std::function<void(const QString& text, const QString& caption)>;
void SetPluginReporter(TPluginReporter reporter);

// The DSP manager frames that hold a chain register here (frame: their
// window, as the key) with what stops the chain's VST items: switching VST
// plug-ins off calls it for each. A frame registers again to replace it.
using TStopVSTItems = std::function<void()>;
void RegisterDSPFrameWindow(const void* frame, TStopVSTItems stopVstItems);
void UnregisterDSPFrameWindow(const void* frame);
int DSPFrameWindowCount();

// The open built-in effect windows learn here that an item's values were
// changed from outside them (an "eqpreset" command): the window that
// shows the item shows the new values. An empty function withdraws it.
using TDSPItemChanged = std::function<void(TDSPItemC& item)>;
void SetDSPItemChangedHook(TDSPItemChanged hook);
void DSPItemChanged(TDSPItemC& item);

} // namespace kx
