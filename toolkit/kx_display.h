#pragma once
// Display and dialog helpers: sizes designed at 96 dots per inch scaled to
// the screen, form fonts, control groups, menus below buttons, colours.
// Colours are 32-bit values in blue-green-red order ($00BBGGRR).
//
// Main thread only, except ScaleColor and ColorLuminance (any thread).

#include "toolkit/kx_color.h"
#include <cstdint>

#include <QtCore/QList>
#include <QtGui/QFont>

class QLabel;
class QMenu;
class QWidget;

namespace kx {


// The primary screen's logical dots per inch (96 without a screen).
int ScreenDpi();
// pixels x dpi / 96, rounded (halves away from zero).
int ScaleToDpi(int pixels);
int ScaleToDpi(int pixels, int dpi);
// Scales each font's pixel height from storedDpi to the screen's.
void RescaleFonts(const QList<QFont*>& fonts, int storedDpi);
void RescaleFonts(const QList<QFont*>& fonts, int storedDpi, int screenDpi);

// Gives the form the font; children with a font of their own in the form's
// old face keep their size difference and extra styles; other faces stay.
void ApplyFormFont(QWidget* form, const QFont& font);
// ApplyFormFont with the desktop's general font.
void ApplySystemUIFont(QWidget* form);

// Label left + caption width + ScaleToDpi(gap).
int LabelRightEdge(const QLabel* label, int gap);
// Moves the first control to newLeft and keeps the horizontal distances of
// the following ones to their predecessors.
void MoveControlGroup(const QList<QWidget*>& controls, int newLeft);
void SetControlsEnabled(const QList<QWidget*>& controls, bool enabled);
// Every push button of the form with an icon, no caption and a tool tip
// gets the tool tip as its caption.
void BitBtnHintsToCaptions(QWidget* form);
// Centres the window on the primary screen when it lies on no screen.
void EnsureFormOnScreen(QWidget* form);
// Moves (and when too big, shrinks) the window so that it lies wholly on
// the free area of the screen it is on (the primary screen when on none);
// room is kept for the window manager's title bar.
void KeepFormWithinScreen(QWidget* form);
// The width a window needs for the window manager to show its whole
// caption: the caption in a bold title font beside the title bar's icon
// and buttons.
int WholeCaptionWidth(const QWidget* form, const QString& caption);
// Shows the menu at the control's lower-left corner, unless a menu shown
// this way closed at most 100 ms ago (the click that closed it must not
// open it again).
void PopupMenuBelow(QWidget* control, QMenu* menu);

// Each channel c becomes RoundHalfEven(c + c x factor), limited to 0..255.
TColor ScaleColor(TColor color, double factor);
double ColorLuminance(TColor color);

// Callers that draw differently on older systems ask this: always true here.
inline bool IsVistaOrLater() {
    return true;
}

} // namespace kx
