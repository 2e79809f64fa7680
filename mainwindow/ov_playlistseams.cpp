/*
 * Supplies the default file, folder and text prompts of the panel services by opening dialogs over
 * whichever window is active.
 */
#include "mainwindow/ov_playlistseams.h"

#include "toolkit/kx_files.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QInputDialog>

namespace kx {

QStringList IPlaylistPanelServices::OpenFiles(const QString& caption, const QString& folder,
                                              const QString& filter, bool multiple) {
    // With no active window the parent is null.
    return ChooseOpenFiles(QApplication::activeWindow(), caption, folder, filter, multiple);
}

QString IPlaylistPanelServices::SaveFile(const QString& caption, const QString& folder, const QString& name,
                                         const QString& filter, const QString& defaultExt) {
    return ChooseSaveFile(QApplication::activeWindow(), caption, folder, name, filter, defaultExt);
}

bool IPlaylistPanelServices::ChooseFolder(QString& folder) {
    // The prefix selects the free function; the bare name would find this method.
    return kx::ChooseFolder(folder, QApplication::activeWindow());
}

bool IPlaylistPanelServices::RenameQuery(const QString& caption, const QString& prompt, QString& text) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, text, &ok);
    // A cancelled prompt leaves text as it was, while a confirmed empty answer is accepted, so
    // callers must check for it.
    if (ok) text = answer;
    return ok;
}

} // namespace kx
