#pragma once
// Files, folders, processes and the desktop: path display and containment,
// listings, sizes and times, folder copy and removal, the trash, the folder
// picker, starting programs, showing a file in the file manager, help, and
// powering the machine off.
//
// Any thread, except where a function takes a widget or shows a dialog
// (main thread only).

#include "toolkit/kx_text.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include <QtCore/QString>
#include <QtCore/QStringList>

class QFileDialog;
class QFontMetrics;
class QWidget;

namespace kx::sys {
class TChildProcess;
}

namespace kx {

// A failed folder copy (raised only when asked for).
class EKxFileError : public std::runtime_error {
public:
    EKxFileError(int code, const QString& message) : std::runtime_error(message.toStdString()), Code(code) {}
    int Code;
};

// ---- paths and names -------------------------------------------------------

// Shortens the path by replacing leading folders with ".../" until
// measure(text) <= width; at the last the bare file name remains. Paths with
// only Windows separators keep "\".
QString ShortenPath(const QString& path, const std::function<int(const QString&)>& measure, int width);
QString ShortenPathToWidth(const QString& path, const QFontMetrics& metrics, int width);

// True when the path is the folder or lies inside it, comparing whole path
// components ("/music2" is not inside "/music"). Both are made absolute and
// cleaned first; paths are case-sensitive, and links are not resolved.
bool IsPathInside(const QString& path, const QString& folder);

// The absolute path with the links of its existing part resolved as the
// system resolves them on opening ("link/.." is the link target's parent),
// and the part that does not exist yet appended and cleaned. Empty when the
// path is empty or runs through a dangling link (where it leads can change).
QString ResolveLinks(const QString& path);
// The path lies in the folder both as written and with the links of both
// resolved: a link inside the folder that leads out of it is not inside.
// Paths from outside (remote commands, stored lists) are checked with this.
bool IsRealPathInside(const QString& path, const QString& folder);

// Windows shell-folder identifiers the suite asks for.
enum TShellFolder : int {
    CSIDL_DESKTOP = 0x0000,
    CSIDL_PERSONAL = 0x0005,
    CSIDL_MYMUSIC = 0x000d,
    CSIDL_MYVIDEO = 0x000e,
    CSIDL_DESKTOPDIRECTORY = 0x0010,
    CSIDL_FONTS = 0x0014,
    CSIDL_APPDATA = 0x001a,
    CSIDL_LOCAL_APPDATA = 0x001c,
    CSIDL_COMMON_APPDATA = 0x0023,
    CSIDL_MYPICTURES = 0x0027,
    CSIDL_PROFILE = 0x0028,
    CSIDL_COMMON_DOCUMENTS = 0x002e,
};
// The folder's path on this system, with a trailing "/"; empty when unknown.
QString GetShellFolderPath(int csidl);

// The text without \ / : * ? " < > |.
QString StripInvalidFileNameChars(const QString& text);

// Clears the list and adds the base names of the folder's entries whose
// extension is `ext` (case-insensitive), in the order the file system gives.
void ListFilesByExt(const QString& folder, const QString& ext, QStringList& list);

// Decides which entries a listing keeps: (folder path, entry name).
using TFileFilter = std::function<bool(const QString& folder, const QString& name)>;
// The files of the folder (and its subfolders when asked) that the filter
// keeps (all when it is empty), as full paths in file-system order, depth
// first. Links to files count as files; links to folders are not followed
// (no loops); FIFOs, sockets and devices are skipped. Empty when the folder
// does not exist.
QStringList ListFilesSafe(const QString& folder, bool recurse, const TFileFilter& filter = {});

// Walks the tree depth first in file-system order, calling onFile(full path)
// for each file and onFolder(full path) before entering each folder (the
// top included), stopping when *cancel becomes true (checked between
// entries). Links to folders are never followed and no folder is entered
// twice; FIFOs, sockets and devices are skipped.
void WalkFiles(const QString& folder, bool recurse, const std::function<void(const QString&)>& onFile,
               const std::function<void(const QString&)>& onFolder = {},
               const std::atomic<bool>* cancel = nullptr);

// The size of a file it can open for reading; 0 when it cannot.
int64_t FileSizeOf(const QString& file);
// The last-write time in local time; 0 when the file cannot be opened.
TDateTime GetFileWriteTime(const QString& file);
// The last-write time in local time of a file or folder; 0 when missing.
TDateTime GetFileTimeStamp(const QString& file);

// Sets the dialog's folder and file name from the path (the name without
// extension unless keepExtension). Main thread only.
void PrepareOpenDialog(QFileDialog* dialog, const QString& path, bool keepExtension);
// A stored dialog filter "Name|*.a;*.b|Other|*.c" as the file dialog's name
// filters {"Name (*.a *.b)", "Other (*.c)"}; a text without '|' is taken as
// one filter as it stands.
QStringList DialogNameFilters(const QString& filter);

// ---- folders and files -----------------------------------------------------

// Deletes the folder with everything in it; a link is removed, never
// followed. True when the folder no longer exists afterwards.
bool DeleteFolderTree(const QString& folder);

// Copies the source folder into the target (created with its parents).
// Without overwrite, an existing target file is left and counts as copied;
// with it, a read-only target file is made writable and replaced. Links are
// copied as links, never followed. With raiseOnError the first failure
// throws EKxFileError "Code %d. Cannot copy "%s" to "%s"". False when
// something failed or the source is not a folder.
bool CopyFolderTree(const QString& source, const QString& target, bool overwrite, bool raiseOnError);

// Moves the file to the trash: 0 on success, else an errno value.
int RecycleFile(const QString& file);

// Keeps the last sizeMB/2 Mi characters of a text file once it holds more
// than 1.15 times that, saved as UTF-16 LE with a byte-order mark.
void TrimTextFile(const QString& file, double sizeMB);

// The folder picker: true and `path` replaced when the user chose a folder.
// Main thread only.
bool ChooseFolder(QString& path, QWidget* parent = nullptr);
// The open and save dialogs with a stored filter (see DialogNameFilters):
// the chosen files, or the chosen name; empty when cancelled. Main thread
// only.
QStringList ChooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter, bool multiple);
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& folder, const QString& name,
                       const QString& filter, const QString& defaultExt);

// ---- processes and the desktop ---------------------------------------------

// Starts the program args[0] with the rest as arguments (no shell). Does
// nothing and returns false for an empty or blank program. On success clears
// errorText and, when `process` is given, hands over the child (else it is
// reaped when it ends). On failure errorText becomes
// "System Error.  Code: %d.\r\n<description>".
bool RunCommandLine(const QStringList& args, std::unique_ptr<sys::TChildProcess>* process,
                    QString& errorText);
// RunCommandLine for a stored command line: split into arguments at blanks, with
// double quotes grouping (a tripled quote is a literal one), never run
// through a shell.
bool RunStoredCommandLine(const QString& commandLine, std::unique_ptr<sys::TChildProcess>* process,
                          QString& errorText);
// The argument list of a stored command line, as RunStoredCommandLine splits it.
QStringList SplitCommandLine(const QString& commandLine);

// Starts the program with administrator rights (pkexec asks for them).
bool RunElevated(QWidget* owner, const QString& file, const QStringList& params);

// The program file of an outside program, or empty when it is not
// installed in the program folder.
QString OutsideProgramFile(const QString& programFolder, const QString& name);
// "<title> is not installed: <file> was not found." for the menu item.
QString OutsideProgramMissingText(const QString& title, const QString& file);

// Opens the file manager at the file's folder with the file selected.
void ShowInExplorer(QWidget* owner, const QString& file);

// Opens the HTML help: "<help file>[::/<page>]" opens the help at the
// page's anchor in the browser (toolkit/kx_help.h); false when there is
// no help file.
bool ShowHelpFile(const QString& topic);
// A warning with OK and Help; true when Help was chosen. Escape and the
// title bar's close answer OK (Qt gives a box of only OK and Help no escape
// button, so nothing but a button could close it). Main thread only.
bool WarningWithHelp(QWidget* owner, const QString& caption, const QString& text);

// Power off / restart through logind. The callers check the user's rights.
bool PowerOffComputer(QString* error = nullptr);
bool RebootComputer(QString* error = nullptr);

} // namespace kx
