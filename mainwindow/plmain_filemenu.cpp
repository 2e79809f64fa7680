// The playlist file commands and the add commands in the main window's menus.
#include "mainwindow/plmain_filemenu.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"

#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QMenu>

#include <functional>

namespace kx {

void BuildFileMenuItems(TForm1& form) {
    TForm1::TMenus& m = form.Menus();
    TForm1* f = &form;
    // A menu item running a command of the window; its key works wherever
    // the focus is in the window, also while the menu bar is hidden.
    const auto item = [f](QMenu* menu, QAction* before, const char* name, const QString& caption,
                          const QKeySequence& key, std::function<void()> run) {
        auto* a = new QAction(caption, menu);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            f->addAction(a);
        }
        menu->insertAction(before, a);
        QObject::connect(a, &QAction::triggered, f, [run = std::move(run)] { run(); });
        return a;
    };

    // ---- File: the playlist file of the tab shown, above the profile items.
    QAction* first = m.mFile->actions().value(0);
    item(m.mFile, first, "aNew", QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N),
         [f] { f->aNewExecute(); });
    item(m.mFile, first, "aOpen", QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O),
         [f] { f->aOpenExecute(); });
    item(m.mFile, first, "aSave", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
         [f] { f->SaveCurrentPlaylist(); });
    item(m.mFile, first, "aSaveAs", QStringLiteral("Save &As..."), {}, [f] { f->SaveCurrentPlaylistAs(); });
    m.mFile->insertSeparator(first);

    // ---- Playlist: the add commands first, each after the selected row
    // (Add folder appends); every one needs the editing right.
    QAction* top = m.mPlaylist->actions().value(0);
    item(m.mPlaylist, top, "N25", QStringLiteral("Add files..."), {}, [f] { f->N25Click(); });
    item(m.mPlaylist, top, "Addfolder1", QStringLiteral("Add folder..."), {},
                 [f] { f->ToolButton16Click(); });
    item(m.mPlaylist, top, "N47", QStringLiteral("Insert playlist..."), {}, [f] { f->N47Click(); });
    item(m.mPlaylist, top, "N58", QStringLiteral("Add tracks from playlist..."), {},
                 [f] { f->N58Click(); });
    item(m.mPlaylist, top, "Insertvoicetrack1", QStringLiteral("Insert voice track..."),
         QKeySequence(Qt::CTRL | Qt::Key_W), [f] { f->Insertvoicetrack1Click(); });
    m.mPlaylist->insertSeparator(top);
    if (auto* extra = m.mPlaylist->findChild<QMenu*>(QStringLiteral("Extra1")))
        item(extra, nullptr, "AddDTMFGenerator1", QStringLiteral("Add DTMF Tone..."), {},
             [f] { f->AddDTMFGenerator1Click(); });
}

} // namespace kx
