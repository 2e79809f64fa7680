/*
 * Turns stored hot key values into labels and switch states, and takes a new key from a key press.
 * One number holds both facts about a command: its absolute value is the key code, and a negative
 * sign means switched off. StartCapture picks the command; the next accepted Press fills in absent
 * entries, frees the key elsewhere, stores it and ends the capture. A refused key leaves the
 * capture waiting.
 */
#include "dialogs/ov_hotkeys.h"

#include "foundation/ov_profile.h"

#include <cstdlib>

namespace kx {

namespace {

// A stored value that names a key: its code; 0 for anything else (0 itself,
// codes past 255, the lowest int whose absolute value does not fit).
int KeyCode(int value) {
    const int64_t a = std::abs(int64_t(value));
    return (a >= 1 && a <= 255) ? int(a) : 0;
}

} // namespace

// Labels are for display only and cannot be turned back into codes: 41 and 181 both read "Select".
QString HotKeyName(int code) {
    if (code < 1 || code > 255) return {};
    switch (code) {
    case 5: return QStringLiteral("X1");
    case 6: return QStringLiteral("X2");
    case 8: return QStringLiteral("Bkspc");
    case 12: return QStringLiteral("Clr");
    case 13: return QStringLiteral("Enter");
    case 19: return QStringLiteral("Pause");
    case 32: return QStringLiteral("Space");
    case 33: return QStringLiteral("PgUp");
    case 34: return QStringLiteral("PgDn");
    case 35: return QStringLiteral("End");
    case 36: return QStringLiteral("Home");
    case 41: return QStringLiteral("Select");
    case 42: return QStringLiteral("Print");
    case 45: return QStringLiteral("Insert");
    case 46: return QStringLiteral("Delete");
    case 47: return QStringLiteral("Help");
    case 106: return QStringLiteral("NUM *");
    case 107: return QStringLiteral("NUM +");
    case 109: return QStringLiteral("NUM -");
    case 110: return QStringLiteral("NUM .");
    case 111: return QStringLiteral("NUM /");
    case 144: return QStringLiteral("NumLk");
    case 145: return QStringLiteral("ScrlLk");
    case 173: return QStringLiteral("Mute");
    case 174: return QStringLiteral("VolDn");
    case 175: return QStringLiteral("VolUp");
    case 176: return QStringLiteral("NextTrk");
    case 177: return QStringLiteral("PrevTrk");
    case 178: return QStringLiteral("Stop");
    case 179: return QStringLiteral("Pl/Pau");
    case 180: return QStringLiteral("Mail");
    case 181: return QStringLiteral("Select");
    case 182: return QStringLiteral("App1");
    case 183: return QStringLiteral("App2");
    case 187: return QStringLiteral("=");
    case 188: return QStringLiteral(",");
    case 189: return QStringLiteral("-");
    case 190: return QStringLiteral(".");
    case 191: return QStringLiteral("/");
    case 192: return QStringLiteral("`");
    case 220: return QStringLiteral("\\");
    case 246: return QStringLiteral("Attn");
    case 247: return QStringLiteral("CrSel");
    case 248: return QStringLiteral("ExSel");
    case 250: return QStringLiteral("Play");
    case 251: return QStringLiteral("Zoom");
    default: break;
    }
    // Code 96 gives "NUM 0", and 112 to 135 give "F1" to "F24".
    if (code >= 96 && code <= 105) return QStringLiteral("NUM ") + QString::number(code - 96);
    if (code >= 112 && code <= 135) return QStringLiteral("F") + QString::number(code - 111);
    // Digits and capital letters have codes equal to their characters, so 65 shows as "A". Other
    // codes without a name also end up here, but IsAcceptedHotKey refuses those.
    return QString(QChar(code));
}

// Each code accepted here has a readable label in HotKeyName, so a code added to one function
// should be looked at in the other. Codes 37 to 40 are refused; their labels would be the
// characters "%", "&", "'" and "(".
bool IsAcceptedHotKey(int code) {
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) return true;
    if (code < 1 || code > 255) return false;
    switch (code) {
    case 5: case 6: case 8: case 12: case 13: case 19: case 41: case 42: case 45: case 46: case 47:
    case 106: case 107: case 109: case 110: case 111: case 144: case 145: case 220:
    case 246: case 247: case 248: case 250: case 251:
        return true;
    default:
        break;
    }
    return (code >= 32 && code <= 36) || (code >= 96 && code <= 105) || (code >= 112 && code <= 135) ||
           (code >= 173 && code <= 183) || (code >= 187 && code <= 192);
}

// Entries already present are kept and only the missing tail takes defaults. The right side of an
// assignment is evaluated first, so the count used as index is the one before Add, which is the
// new entry's own position.
void THotKeysEditor::Complete() {
    while (FKeys.Count() < kHotKeyCount) FKeys.Add().Value = kDefaultHotKeys[FKeys.Count()];
}

// A missing entry reads as 0, which means no key, so callers need no range check of their own.
int THotKeysEditor::Value(int index) const {
    return (index >= 0 && index < FKeys.Count()) ? int(FKeys[index].Value()) : 0;
}

QString THotKeysEditor::KeyText(int index) const {
    if (index == kAltClick) return QStringLiteral("Alt+Click");
    return HotKeyName(KeyCode(Value(index)));
}

// Only a negative value counts as off, so a command without a key shows as checked. The two play
// entries share one state: with 65 and -66 stored, both show as on.
bool THotKeysEditor::Checked(int index) const {
    if (index == kFirst || index == kSecondPlay) return Value(kFirst) >= 0 || Value(kSecondPlay) >= 0;
    return Value(index) >= 0;
}

void THotKeysEditor::SetChecked(int index, bool on) {
    const auto sign = [this, on](int i) {
        if (i < 0 || i >= FKeys.Count()) return;
        const int code = KeyCode(FKeys[i].Value());
        // A command without a key is left alone, because 0 has no sign to carry the off state.
        if (code != 0) FKeys[i].Value = on ? code : -code;
    };
    sign(index);
    // The second play key follows the first one's switch, but not the other way round. SetAll
    // relies on this and skips kSecondPlay.
    if (index == kFirst) sign(kSecondPlay);
}

void THotKeysEditor::SetAll(bool on) {
    for (int i = kFirst; i <= kLast; ++i)
        if (i != kSecondPlay && i != kUnused) SetChecked(i, on);
}

void THotKeysEditor::StartCapture(int index) {
    // 0 stands for no capture, so an index that cannot take a key cancels a capture already under
    // way.
    FCapture = (index >= kFirst && index <= kLast && index != kUnused && index != kAltClick) ? index : 0;
}

bool THotKeysEditor::Press(int vk) {
    if (!Capturing() || !IsAcceptedHotKey(vk)) return false;
    // Must run before the assignment, so that the captured command has an entry even when the
    // stored list was short.
    Complete();
    // One key serves one command. The comparison ignores the sign, so a switched-off command also
    // loses the key.
    for (int i = kFirst; i <= kLast; ++i)
        if (i != kUnused && KeyCode(Value(i)) == vk) FKeys[i].Value = 0;
    // A switched-off command stays off when it gets a different key: with -65 stored, pressing 66
    // assigns -66.
    const bool off = Value(FCapture) < 0;
    AssignHotKey(FKeys, FCapture, off ? -vk : vk);
    FCapture = 0;
    return true;
}

} // namespace kx
