#include "mainwindow/ov_playlistseams.h"

#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>

namespace kx {

QStringList IPlaylistPanelServices::OpenFiles(const QString& caption, const QString& folder,
                                              const QString& filter, bool multiple) {
    QWidget* parent = QApplication::activeWindow();
    const QString qtFilter = DialogNameFilters(filter).join(QStringLiteral(";;"));
    if (multiple) return QFileDialog::getOpenFileNames(parent, caption, folder, qtFilter);
    const QString one = QFileDialog::getOpenFileName(parent, caption, folder, qtFilter);
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QString IPlaylistPanelServices::SaveFile(const QString& caption, const QString& folder, const QString& name,
                                         const QString& filter, const QString& defaultExt) {
    TModalDialog<QFileDialog> d(QApplication::activeWindow(), caption, folder);
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setDefaultSuffix(defaultExt);
    d->setNameFilters(DialogNameFilters(filter));
    d->selectFile(name);
    if (d.exec() != QDialog::Accepted || d->selectedFiles().isEmpty()) return {};
    return d->selectedFiles().first();
}

bool IPlaylistPanelServices::ChooseFolder(QString& folder) {
    return kx::ChooseFolder(folder, QApplication::activeWindow());
}

bool IPlaylistPanelServices::RenameQuery(const QString& caption, const QString& prompt, QString& text) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, text, &ok);
    if (ok) text = answer;
    return ok;
}

} // namespace kx
