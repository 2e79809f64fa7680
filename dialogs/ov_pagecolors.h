#pragma once
// Colours and fonts of the settings pages' previews: stored colours and
// fonts to Qt's and back, and the comparison that decides when a colour
// equals the one it would follow (stored then as clNone). Main thread only
// (system colours come from the application palette).

#include "toolkit/kx_color.h"
#include "toolkit/kx_fontconv.h"

#include <QtGui/QColor>
#include <QtGui/QFont>

namespace kx {

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
// Both colours show the same red, green and blue (system colours resolved).
bool SameColor(TColor a, TColor b);

} // namespace kx
