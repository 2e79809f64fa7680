#pragma once
// Disabled images of the browser bar's buttons. Main thread.

#include <QtCore/QList>

class QAbstractButton;

namespace kx::web {

// Gives each button (a push or tool button with a square image) a grey copy
// of its image (DisabledImage) as the image shown while it is disabled. The
// first button of another kind, without an image or with an image that is
// not square, ends the loop.
void MakeDisabledGlyphs(const QList<QAbstractButton*>& buttons);

} // namespace kx::web
