#pragma once
// A stored font (TKxFont) as a Qt font and back. Main thread only.
#include <QtGui/QFont>

namespace kx {

class TKxFont;

// The stored font as a Qt font (face, pixel height, styles).
QFont ToQFont(const TKxFont& font);
// A Qt font into a stored font (its colour untouched).
void FromQFont(const QFont& font, TKxFont& out);

} // namespace kx
