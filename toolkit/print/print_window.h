#pragma once
// Showing the print window (toolkit/print/frm_print.h) from the program:
// the window's shared library, the only one that links Qt WebEngine, is
// loaded on the first print, from the program's folder (else by its name,
// as the dynamic linker finds it), and stays loaded. The text editor of its
// Template... button is found and started here. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QWidget;

namespace kx {

// Shows the window modally for the page (a "file:///" address) and its
// template, centred on owner (may be null); translate translates its
// captions. False, with the reason in error, when the window's library
// cannot be loaded or its web engine cannot start here (the window is then
// not shown).
bool ShowPrintWindow(const QString& fn, const QString& templateFn, QWidget* owner = nullptr,
                     const std::function<void(QWidget*)>& translate = {}, QString* error = nullptr);

// Before the application object of a program that shows the print window:
// without a display it runs on Qt's offscreen platform, and the web views
// share GL contexts. The web engine's sandbox does not run as root, and the
// engine then ends the whole process; as root it runs without it. What it
// shows is our own local print page with scripts off and nothing fetched
// from elsewhere (frm_print.cpp). Call before any thread starts. Programs
// started from the caller inherit the switch: one that shows pages from
// elsewhere must take it out of its own environment.
void PrepareProgramForPrintWindow();

// Loads the window's library (once) without showing anything: true when its
// entry is there. The reason of a failure in error.
bool LoadPrintWindowLibrary(QString* error = nullptr);

// The argument list that opens file in the desktop's text editor: the
// text/plain handler of the freedesktop associations (its desktop entry's
// Exec line with the file put in), else $VISUAL or $EDITOR; empty when
// there is none. dataDirs: the XDG data folders searched for the entry
// (empty: the standard ones); handler: the entry's name (empty: asked of
// xdg-mime).
QStringList TextEditorCommand(const QString& file, const QStringList& dataDirs = {},
                              const QString& handler = {});

} // namespace kx
