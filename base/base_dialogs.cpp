/*
 * Answers the library window's questions with Qt message boxes and file dialogs, all opened over
 * one owner widget. Message maps the pressed button to a TBaseAnswer, and the file methods pass
 * their '|' filter through QtFileFilter first. A cancelled choice comes back as an empty string or
 * list.
 */
#include "base/base_dialogs.h"

#include "base/frm_browsefolder.h"
#include "toolkit/kx_files.h"

#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

namespace kx {

QString QtFileFilter(const QString& pairs) {
    const QStringList parts = pairs.split(u'|');
    QStringList out;
    // Captions and masks are taken in twos, and a last part without a partner is dropped:
    // "A|*.a;*.b|B" gives "A (*.a *.b)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString masks = parts[i + 1];
        masks.replace(u';', u' ');
        out << parts[i] + QStringLiteral(" (") + masks + u')';
    }
    return out.join(QStringLiteral(";;"));
}

namespace {
class TQtBaseDialogs final : public IBaseDialogs {
public:
    // The owner is borrowed, not deleted here, and has to outlive this object because later
    // dialogs use it as their parent.
    explicit TQtBaseDialogs(QWidget* owner) : FOwner(owner) {}
    TBaseAnswer Message(const QString& text, const QString& caption, TBaseAsk kind) override {
        switch (kind) {
        case TBaseAsk::Error: QMessageBox::critical(FOwner, caption, text); return TBaseAnswer::Ok;
        case TBaseAsk::Info: QMessageBox::information(FOwner, caption, text); return TBaseAnswer::Ok;
        case TBaseAsk::WarningHelp:
            return WarningWithHelp(FOwner, caption, text) ? TBaseAnswer::Yes : TBaseAnswer::Ok;
        case TBaseAsk::YesNo:
            return QMessageBox::question(FOwner, caption, text, QMessageBox::Yes | QMessageBox::No) ==
                           QMessageBox::Yes
                       ? TBaseAnswer::Yes
                       : TBaseAnswer::No;
        case TBaseAsk::YesNoCancel: {
            const auto b = QMessageBox::question(FOwner, caption, text,
                                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            // Closing the box without choosing counts as Cancel, so it can't be mistaken for a No.
            return b == QMessageBox::Yes ? TBaseAnswer::Yes
                   : b == QMessageBox::No ? TBaseAnswer::No
                                          : TBaseAnswer::Cancel;
        }
        }
        return TBaseAnswer::Cancel;
    }
    QString OpenFile(const QString& folder, const QString& fileName, const QString& filter) override {
        // Folder and name are joined as they are, so the folder must end with a separator when a
        // file name is given.
        return QFileDialog::getOpenFileName(FOwner, QString(), fileName.isEmpty() ? folder : folder + fileName,
                                            QtFileFilter(filter));
    }
    QString SaveFile(const QString& folder, const QString& filter, const QString& defaultExt) override {
        QFileDialog d(FOwner, QString(), folder, QtFileFilter(filter));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(defaultExt);
        // Keeps Qt's question before an existing file is chosen for overwriting. The default
        // suffix set above is added to a name typed without one.
        d.setOption(QFileDialog::DontConfirmOverwrite, false);
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
        return d.selectedFiles().first();
    }

    QStringList OpenFiles(const QString& folder, const QString& filter) override {
        return QFileDialog::getOpenFileNames(FOwner, QString(), folder, QtFileFilter(filter));
    }
    QString ChooseFolder(const QString& start) override {
        QString path = start;
        // The path goes in as the start folder and comes out as the choice, hence the copy. The
        // kx:: qualifier is needed because this member hides the free function of the same name.
        return kx::ChooseFolder(path, FOwner) ? path : QString();
    }
    QStringList ChooseFolders(const QString& start) override {
        QStringList folders;
        return BrowseForFolders(start, folders, FOwner) ? folders : QStringList();
    }

private:
    QWidget* FOwner;
};
} // namespace

std::unique_ptr<IBaseDialogs> MakeQtBaseDialogs(QWidget* owner) {
    return std::make_unique<TQtBaseDialogs>(owner);
}

} // namespace kx
