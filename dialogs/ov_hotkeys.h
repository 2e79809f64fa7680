#pragma once
// The hot-key editor's rules without a display: the key names, the keys
// that may be assigned, the on/off ticks (the sign of a stored key code),
// and the capture of a new key. It edits the profile's list of key codes in
// place, so the main window's key handler uses a change at the next key
// press. Main thread only.

#include <QtCore/QString>

namespace kx {

class TIntegerArr;

// The text shown for a key code; empty for a code outside 1 ... 255 (a
// stored value that is no key).
QString HotKeyName(int code);
// Only these codes may be assigned: the named keys, digits and letters.
bool IsAcceptedHotKey(int code);

class THotKeysEditor {
public:
    // Action indexes with a row (12 has none; 9 shares the tick of 1; 13
    // is the fixed Alt+Click gesture, only its tick is used).
    static constexpr int kFirst = 1, kLast = 17, kSecondPlay = 9, kUnused = 12, kAltClick = 13;

    explicit THotKeysEditor(TIntegerArr& keys) : FKeys(keys) {}

    // Appends the default codes until every action has an entry.
    void Complete();
    int Value(int index) const;
    // The key field's text ("Alt+Click" for 13).
    QString KeyText(int index) const;
    // The tick: on when the value is >= 0; for 1, when 1 or 9 is on.
    bool Checked(int index) const;
    // Gives the value the sign of the tick; 1 sets 1 and 9 together. A value
    // that is no key code (0 or outside 1 ... 255) stays as stored.
    void SetChecked(int index, bool on);
    // "All": every tick of 1 ... 17 except 9 and 12.
    void SetAll(bool on);

    void StartCapture(int index);
    void CancelCapture() { FCapture = 0; }
    bool Capturing() const { return FCapture != 0; }
    int CaptureIndex() const { return FCapture; }
    // A key pressed while capturing: an accepted code is taken from every
    // other action and given to the remembered one (which keeps its off
    // state); true then, and the capture ends. Other keys: false, capture
    // goes on.
    bool Press(int vk);

private:
    TIntegerArr& FKeys;
    int FCapture = 0;
};

} // namespace kx
