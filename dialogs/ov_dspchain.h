#pragma once
// One DSP chain as its frame edits it, without a display: the ordered items
// of a chain (built-in equaliser and compressor, LADSPA "DSP" and LV2 "VST"
// plug-ins) on the chain's work channel. Items are switched on and off,
// added, removed, moved (the whole chain restarts in the new order) and
// configured; every action but the switch asks the rights callback first.
// The chain registers with the plug-in module, so that switching VST
// plug-ins off stops its VST items (their state kept for the next start).
//
// Main thread only; the effects run on the sound layer's mixing threads.

#include "foundation/ov_settypes.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QString>

#include <functional>

class QWidget;

namespace kx {

class TDSPChain {
public:
    TDSPChain();
    ~TDSPChain();
    TDSPChain(const TDSPChain&) = delete;
    TDSPChain& operator=(const TDSPChain&) = delete;

    // The chain shown (not owned); assigning registers the chain.
    void SetDSPList(TDSPItemsC* list);
    TDSPItemsC* DSPList() const { return FList; }
    DWORD WorkChannel = 0;
    bool VSTUseTextUI = false;
    // Asked before add, remove, move and configure; unset allows all.
    std::function<bool()> UACCallback;
    // Messages: text, caption, and true for a warning (else information or
    // error as the text says).
    std::function<void(const QString& text, const QString& caption)> Message;
    // The built-in effects' windows (the equaliser and compressor editors).
    std::function<void(TDSPItemC&)> ShowBuiltIn;
    std::function<void(const TDSPItemC&)> CloseBuiltIn;
    // The window parameter windows are centred on.
    QWidget* ParamParent = nullptr;

    // The now-playing title: kept, and handed to every loaded DSP plug-in
    // of the chain as its song title and its file name.
    void SetSongTitle(const QString& title);
    QString SongTitle() const { return FSongTitle; }

    void StartDSP(int i);
    // Stops item i; its State stays (callers set it).
    void StopDSP(int i);
    // Stops every item, then starts the switched-on ones in chain order.
    void StartAllDSPs();
    // The current values of every running VST item into its Params.
    void SaveAllVSTParams();
    // Stops every VST item, their State kept (VST plug-ins switched off).
    void StopVSTItems();

    // A plug-in item whose kind is switched off (drawn grey).
    bool Grey(int i) const;
    // The switch of row i: false when refused (the row goes off again).
    bool SetChecked(int i, bool on);
    // A new item from an available entry (kind, name, path): appended, off.
    // The caller asked the rights before offering the entries. Its row.
    int Add(const TDSPItemC& entry);
    bool Remove(int i);
    // Moves row i by delta; the new row, or -1 when nothing moved.
    int Move(int i, int delta);
    // Opens the item's editor: the built-in window, or the parameter list
    // of a running plug-in. False when refused or there is none.
    bool Configure(int i);

private:
    bool Allowed() const { return !UACCallback || UACCallback(); }
    bool Valid(int i) const { return FList && i >= 0 && i < FList->Count(); }
    void Say(const QString& text, const QString& caption) const;
    void PassSongTitle(const TDSPItemC& item) const;
    TDSPItemsC* FList = nullptr;
    QString FSongTitle;
};

} // namespace kx
