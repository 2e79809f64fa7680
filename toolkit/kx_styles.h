#pragma once
// The visual styles of the suite's windows, one registry for every program:
// "Windows" (or an empty name) is the desktop's own Qt style; "Carbon",
// "Charcoal Dark Slate", "Windows10", "Amethyst Kamri", "Luna",
// "Metropolis UI Blue", "Sapphire Kamri", "Turquoise Gray" and
// "Windows10 SlateGray" are palettes on Fusion, compiled in. The settings dialogs list the names.
// Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

namespace kx {

// The names a style can be chosen by, "Windows" first.
QStringList VisualStyleNames();
// What a list shows for a style name: the desktop's own style is stored as
// "Windows" (profiles and presets keep that name) but shown for what it is.
QString VisualStyleCaption(const QString& name);
// Activates a style for the whole application; false with the error text
// for a name that is no style (the active style stays).
bool ApplyVisualStyle(const QString& name, QString* error);
// The name of the active style ("Windows" for the desktop's own).
QString ActiveVisualStyle();
// Whether a compiled-in style (not the desktop's own) is active.
bool CustomStyleActive();

} // namespace kx
