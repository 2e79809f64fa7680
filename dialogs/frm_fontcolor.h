#pragma once
// The font picker of the style pages: the font's face, size and styles and,
// with effects, its colour, underline and strike-out in one window. Without
// effects those three are not offered and stay as they were. Made for each
// call, modal, freed afterwards. Main thread only.

#include "toolkit/kx_color.h"

#include <QtWidgets/QDialog>

class QFontDialog;
class QPushButton;

namespace kx {

class TKxFont;

class TFontColorDlg : public QDialog {
public:
    TFontColorDlg(const TKxFont& font, bool effects, QWidget* owner = nullptr);

    // The chosen font into out (colour and effects only when offered).
    void Store(TKxFont& out) const;
    void SetColor(TColor color);
    TColor Color() const { return FColor; }

    QFontDialog* Fonts;
    QPushButton* btColor; // hidden without effects
    QPushButton* btOK;
    QPushButton* btCancel;

private:
    bool FEffects;
    TColor FColor;
};

// Shows the picker on font; true (font changed) on OK.
bool PickFontWithColor(TKxFont& font, bool effects, QWidget* owner);

} // namespace kx
