#pragma once
// The language menu without a display: one item per folder of "Lang/" that
// has a non-empty "name" file, captioned with its first line, in ordinal
// caption order (equal captions keep folder order), the current language
// checked whatever its letter case. An item keeps its whole folder name, so
// choosing "pt-BR" selects "pt-BR" (not "pt").
// Any thread (reads files only).

#include <QtCore/QString>

#include <vector>

namespace kx {

struct TLanguageItem {
    QString Folder;  // the language folder's name
    QString Caption; // first line of its "name" file
    bool Checked = false;
};

// langRoot: the "Lang/" folder (with or without a trailing '/').
std::vector<TLanguageItem> ListLanguages(const QString& langRoot, const QString& langDir);

} // namespace kx
