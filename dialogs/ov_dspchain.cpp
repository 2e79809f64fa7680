/*
 * Runs one chain of effects on WorkChannel and carries out the edits made to it. An item's State
 * records whether the operator wants it on, which is separate from whether it is running: stopping
 * leaves State alone, so StartAllDSPs can stop everything and then restart the items still marked
 * psActive in list order. The list is borrowed and must outlive its use here. SetDSPList also
 * registers a callback that stops the VST items, and the destructor withdraws it.
 */
#include "dialogs/ov_dspchain.h"

#include "audio/frm_vstparam.h"
#include "audio/funcs_bass.h"
#include "audio/ov_dspmanager.h"
#include "audio/ov_plugins.h"
#include "foundation/ov_systemini.h"

#include <QtWidgets/QWidget>

namespace kx {

TDSPChain::TDSPChain() = default;

TDSPChain::~TDSPChain() {
    // The registered callback captures this object, so it must be gone before the object is.
    UnregisterDSPFrameWindow(this);
}

void TDSPChain::SetDSPList(TDSPItemsC* list) {
    FList = list;
    RegisterDSPFrameWindow(this, [this] { StopVSTItems(); });
}

// The title is kept even without a list, because StartDSP hands it to plug-ins that start later.
void TDSPChain::SetSongTitle(const QString& title) {
    FSongTitle = title;
    if (!FList) return;
    for (const TDSPItemC& item : *FList)
        PassSongTitle(item);
}

// Only a loaded Winamp-type plug-in, one with a handle, takes a title; other items are skipped.
// The converted bytes are held in a local so that the pointer stays valid for both calls.
void TDSPChain::PassSongTitle(const TDSPItemC& item) const {
    if (item.T() != dspPlugin || item.PluginType() != ptDSP || !item.H) return;
    const QByteArray text = FSongTitle.toLocal8Bit();
    BASS_WADSP_SetSongTitle(item.H, text.constData());
    BASS_WADSP_SetFileName(item.H, text.constData());
}

void TDSPChain::Say(const QString& text, const QString& caption) const {
    if (Message) Message(text, caption);
}

bool TDSPChain::Grey(int i) const {
    if (!Valid(i)) return false;
    const TDSPItemC& item = (*FList)[i];
    if (item.T() != dspPlugin) return false;
    const TSystemIniBase& s = DSPSystemSettings();
    return (item.PluginType() == ptDSP && !s.AllowWinampPlugins()) ||
           (item.PluginType() == ptVST && !s.AllowVstPlugins());
}

// Does nothing without a work channel. A failed start leaves State as it was, so an item already
// marked psActive is tried again by the next StartAllDSPs; only plug-ins report the failure.
void TDSPChain::StartDSP(int i) {
    if (!Valid(i) || !WorkChannel) return;
    TDSPItemC& item = (*FList)[i];
    if (item.T() == dspPlugin && item.PluginType() == ptGEN) return;
    // A kind switched off does not run; its items keep their state.
    if (Grey(i)) return;
    if (!StartDSPItem(item, WorkChannel)) {
        if (item.T() == dspPlugin)
            Say(QStringLiteral("Unable to start VST plugin (%1): %2")
                    .arg(item.PluginPath(), GetBassErrorText(BASS_ErrorGetCode(), false)),
                QString());
        return;
    }
    item.State = psActive;
    // A plug-in started later knows the title too.
    PassSongTitle(item);
}

// State is put back after the stop, whatever StopDSPItem does to it. A caller that wants the item
// off must therefore set psOff before calling, as SetChecked and Remove do.
void TDSPChain::StopDSP(int i) {
    if (!Valid(i)) return;
    TDSPItemC& item = (*FList)[i];
    const TPluginState state = item.State();
    StopDSPItem(item, WorkChannel);
    item.State = state;
}

void TDSPChain::StartAllDSPs() {
    if (!FList) return;
    const TSystemIniBase& s = DSPSystemSettings();
    if (s.AllowWinampPlugins()) EnumWinampDSPPlugins();
    if (s.AllowVstPlugins()) EnumVSTPlugins();
    // Everything stops before anything starts; restarting items one by one would mix new effects
    // with ones still running in the old order.
    for (int i = 0; i < FList->Count(); ++i)
        StopDSP(i);
    for (int i = 0; i < FList->Count(); ++i)
        if ((*FList)[i].State() == psActive) StartDSP(i);
}

void TDSPChain::SaveAllVSTParams() {
    if (!FList) return;
    for (TDSPItemC& item : *FList)
        if (item.T() == dspPlugin && item.PluginType() == ptVST) SaveVSTParams(item);
}

void TDSPChain::StopVSTItems() {
    if (!FList) return;
    for (int i = 0; i < FList->Count(); ++i) {
        const TDSPItemC& item = (*FList)[i];
        if (item.T() == dspPlugin && item.PluginType() == ptVST) StopDSP(i);
    }
}

// True means the switch stands, not that the effect runs: without a work channel, or after a
// failed start, the item stays psActive.
bool TDSPChain::SetChecked(int i, bool on) {
    if (!Valid(i)) return false;
    TDSPItemC& item = (*FList)[i];
    if (!on) {
        // Off first: a VST item's values are not captured now.
        item.State = psOff;
        StopDSP(i);
        return true;
    }
    if (Grey(i)) {
        Say(QStringLiteral("Plugins of this type are turned off. Please click the \"+\" button and turn on plugins "
                           "(VST or Winamp DSP)."),
            QStringLiteral("Plugins"));
        return false;
    }
    item.State = psActive;
    StartDSP(i);
    return true;
}

int TDSPChain::Add(const TDSPItemC& entry) {
    if (!FList) return -1;
    TDSPItemC& item = FList->Add();
    entry.AssignTo(item);
    item.State = psOff; // runs once the operator switches it on
    return FList->Count() - 1;
}

// The editor is closed and the effect stopped while index i still names the item; after Delete the
// later rows move up by one. The remaining effects are not restarted.
bool TDSPChain::Remove(int i) {
    if (!Valid(i) || !Allowed()) return false;
    TDSPItemC& item = (*FList)[i];
    if (item.T() == dspIntegrated && CloseBuiltIn) CloseBuiltIn(item);
    item.State = psOff;
    StopDSP(i);
    FList->Delete(i);
    return true;
}

int TDSPChain::Move(int i, int delta) {
    if (!Valid(i) || !Allowed()) return -1;
    // In a chain of 3, moving row 2 by 1 gives 3, which is outside, so nothing moves and nothing
    // restarts.
    const int j = i + delta;
    if (j < 0 || j >= FList->Count()) return -1;
    FList->Move(i, j);
    StartAllDSPs(); // the processing order is the chain order
    return j;
}

bool TDSPChain::Configure(int i) {
    if (!Valid(i) || !Allowed()) return false;
    TDSPItemC& item = (*FList)[i];
    if (item.T() == dspIntegrated) {
        if (ShowBuiltIn) ShowBuiltIn(item);
        return bool(ShowBuiltIn);
    }
    // A running plug-in's parameters: an LV2 item's, or a LADSPA item's
    // control ports.
    const DWORD params = PluginParamHandle(item);
    if (params && BASS_VST_GetParamCount(params) > 0) {
        // The window is made once and kept with the item; later calls only show and raise it.
        if (!item.Frm) {
            auto frm = std::make_unique<TFrmVSTParam>(params, nullptr);
            frm->resize(500, 400);
            // The size is set first because centring uses it: a 500 by 400 window has its centre
            // at (249, 199), so a parent centred on (800, 600) puts its corner at (551, 401).
            if (ParamParent) frm->move(ParamParent->geometry().center() - frm->rect().center());
            item.Frm = std::move(frm);
        }
        item.Frm->show();
        item.Frm->raise();
        return true;
    }
    // An item that is switched off and not running gets no message, only the false result.
    if (params || item.State() == psActive)
        Say(QStringLiteral("No parameters window available"), QStringLiteral("VST"));
    return false;
}

} // namespace kx
