#pragma once
// Small pieces the windows of the music library program share: the gender
// names, the short date of the start and end columns, the program's message
// strings and translation from its language file, window centring, the
// restriction test, the list files, and the move and show-in-folder shell
// helpers. Main thread.
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;
class QDBusConnection;

namespace kx {

// Values 0 to 6: none, Male, Female, Group, Male Group, Female Group, Duet,
// by the shared language strings; any other value has no name.
QString GetGenderName(int value);

// A stored "yyyy-mm-dd[ hh:nn:ss]" date as the locale's short month name and
// the two-digit day; empty when it does not parse.
QString FormatDayMonth(const QString& stored);

// The program's message strings, read from [Strings] of lang_b.ini.
enum class TBaseString { AddTracks, ScanFolders, ReadTags, CountTime, AskDelFile, AskSaveBase, AskCheckBase, Str1 };
QString BaseString(TBaseString key);
// Reads the eight strings of the language file (the current ones stay where
// a key is missing).
void LoadBaseStrings(const QString& langFile);
// Program folder + "Lang/<language>/lang_b.ini".
QString BaseLangFileName();
// Translates a window of the program from a section of lang_b.ini.
void TranslateBaseForm(QWidget* form, const QString& section);

// <data folder>genre.lst and language.lst.
QString GetGenreListFileName();
QString GetLanguageListFileName();

// The top-left corner a form of this size takes centred on a monitor's
// rectangle, or (monitor empty) on the work area: there the area's own
// corner is not added and a negative coordinate becomes 0.
QPoint CenterFormPos(const QSize& form, const QRect& monitor, const QRect& workArea);
void CenterForm(QWidget* form, const QRect& monitor = {});
// The position that centres a window of size `a` over the rectangle `b`,
// kept inside a screen of size `screen`.
QPoint CenterOverPos(const QSize& a, const QRect& b, const QSize& screen);
void CenterWindowOver(QWidget* a, const QWidget* b);

// False when the rights file names the code on a line of its own (any case).
bool IsModuleAllowed(const QString& code, const QString& rightsFile);

// Moves files or folders into a target folder (or onto a target name for a
// single source). A target that exists is refused; across file systems a
// file is copied to a temporary name beside the target, renamed, and the
// source deleted. 0 on success, otherwise the errno of the first failure.
int MoveFilesShell(const QStringList& sources, const QString& target);
// Shows the file selected in the desktop's file manager.
bool OpenFolderAndSelect(const QString& path);
bool OpenFolderAndSelect(const QString& path, const QDBusConnection& bus);

} // namespace kx
