#pragma once
// Translation of the user interface from the language file
// ("Lang/<folder>/lang.ini" in the program folder) and the table of 64
// language strings for texts that belong to no window.
//
// Windows are addressed by the objectName of their child objects; a
// "Caption" is a widget's or action's text (or a group box's or menu's
// title), a "Hint" its tool tip. Main thread only; LangStr may be read on
// any thread once the table is loaded at start.

#include <QtCore/QString>

class QObject;
class QWidget;

namespace kx {

constexpr int kLangStringCount = 64;

// The language folder: "/" (not chosen yet) becomes the "Language" of
// section "Setup" of "setup.ini" when "Lang/<that>" exists, else "En"; the
// choice is stored through the host settings. Other values come back as
// they are.
QString ResolveLangDir();
// Program folder + "Lang/" + folder + "/lang.ini".
QString GetLangFileName();

// Translates the window from the file's section: key "@" is the window's
// title, other keys name child objects whose property (propName "Caption"
// or "Hint") gets the value. Then every text that equals a key of
// [TranslationStrings] becomes its translation. withFrames: children of
// frames (objects with the dynamic property "kxFrame" set) are included.
void TranslateForm(QWidget* window, const QString& fileName, const QString& section, bool withFrames,
                   const QString& propName);
// TranslateForm with the language file and "Caption".
void TranslateWindow(QWidget* window, const QString& section);

// "'text'" stripped of its quotes, doubled quotes read as one.
QString DequoteLangValue(const QString& value);

// Fills the table from section [Strings] (keys s0 to s63; the built-in text
// where a key is missing); tabs become CR LF.
void LoadLangStrings(const QString& fileName);
QString LangStr(int index);
QString BuiltInLangStr(int index);

// The profile's dialog font, when there is a profile.
void PrepareDialog(QWidget* dialog);
// The desktop's general font (its face and size) on the dialog; controls
// with a font of their own in the dialog's face keep their size difference
// and styles (ApplySystemUIFont).
void ApplySystemDialogFont(QWidget* dialog);

} // namespace kx
