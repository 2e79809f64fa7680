/*
 * Serves the playlist panel's requests by opening dialogs over FOwner or by passing them to the
 * main window. Most methods only reorder arguments for a free function of the same name. Those
 * that need the main window cast FOwner to TForm1 and do nothing when the cast fails, so another
 * owner still works as a dialog parent. Text and titles come back through the reference
 * parameters, and the bool result is the dialog's own unless noted.
 */
#include "mainwindow/ov_playerpanelservices.h"

#include "audio/frm_dtmfgen.h"
#include "dialogs/items/frm_addtracklist.h"
#include "dialogs/items/frm_itemdialogs.h"
#include "dialogs/items/frm_repeat.h"
#include "library/fr_fileinfo.h"
#include "mainwindow/frm_addcommand.h"
#include "mainwindow/ov_zones.h"
#include "mainwindow/plmain.h"
#include "playout/fr_AuxPlayer.h"
#include "playout/frm_pause.h"
#include "playout/frm_teaser.h"
#include "shell/ov_playershell.h"
#include "toolkit/kx_modal.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QMessageBox>

namespace kx {

bool TPlayerPanelServices::ShowTimedPauseDialog(const QString& presetText, const QString& presetTitle,
                                                QString& text, QString& title) {
    // The kx:: prefix is needed here and in the methods like it: inside the class the bare name
    // finds the member, which hides the free function. The free function takes the results first
    // and the presets after them, the reverse of this method.
    return kx::ShowTimedPauseDialog(text, title, presetText, presetTitle, FOwner);
}

bool TPlayerPanelServices::InsertCommandDialog(QString& text) {
    return ShowInsertCommandText(FOwner, text);
}

bool TPlayerPanelServices::ShowDTMFGenerator(const QString& preset, QString& text) {
    return kx::ShowDTMFGenerator(text, preset, FOwner);
}

TCopyErrorAnswer TPlayerPanelServices::CopyError(const QString& text) {
    const QString caption = QStringLiteral("Copy error");
    auto* form = dynamic_cast<TForm1*>(FOwner);
    const QString platform = QGuiApplication::platformName();
    // Without anyone to answer, the program's dialogs print and log the
    // failure and the copy goes on with the next file.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        // Without a main window or its shell the message is skipped, but the answer is the same,
        // so an unattended copy never waits for a click.
        if (form && form->Shell())
            form->Shell()->Dialogs().MessageDlg(text, caption, TDlgKind::Error, dbOK, dbOK);
        return TCopyErrorAnswer::Ignore;
    }
    TModalDialog<QMessageBox> box(QMessageBox::Critical, caption, text,
                                  QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, FOwner);
    // The box is tested again after exec before its button is read; if it no longer exists, the
    // answer is Abort.
    const int r = box.exec();
    // A box closed without a button stops the copying.
    if (!box || !box->clickedButton() || r == QMessageBox::Abort) return TCopyErrorAnswer::Abort;
    return r == QMessageBox::Retry ? TCopyErrorAnswer::Retry : TCopyErrorAnswer::Ignore;
}

bool TPlayerPanelServices::ShowTeaserEditor(const QString& presetText, const QString& presetTitle,
                                            QString& text, QString& title) {
    return kx::ShowTeaserEditor(text, title, presetText, 0, presetTitle, FOwner);
}

bool TPlayerPanelServices::QueryTTSItem(const QString& preset, QString& text) {
    return kx::QueryTTSItem(text, preset, FOwner);
}

bool TPlayerPanelServices::QuerySayTimeItem(QString& text) {
    return kx::QuerySayTimeItem(text, FOwner);
}

bool TPlayerPanelServices::QueryLineInItem(QString& text, QString& title) {
    return kx::QueryLineInItem(text, title, false, FOwner);
}

bool TPlayerPanelServices::QueryTrackListItem(const QString& preset, QString& text) {
    // The callback captures this local copy of the pointer instead of the services object, so it
    // needs only the owner to be alive when it runs.
    QWidget* owner = FOwner;
    return kx::QueryTrackListItem(text, preset, FOwner, [owner](const QString& command) {
        // The event editor opens for a new event that starts with the command.
        auto* form = dynamic_cast<TForm1*>(owner);
        if (!form || !form->Shell()) return;
        // The command has to be stored before AddEventClick, which opens the editor for the new
        // event that picks it up.
        form->Shell()->Scheduler().SetPendingEventFile(command);
        form->Shell()->Scheduler().AddEventClick();
    });
}

bool TPlayerPanelServices::QueryStreamURLItem(const QStringList& history, const QString& presetTitle,
                                              const QString& presetText, bool hideTitle, QString& text,
                                              QString& title) {
    return kx::QueryStreamURLItem(text, title, history, hideTitle, presetText, presetTitle, FOwner);
}

// True says only that the dialog was opened; no outcome of it reaches the caller.
bool TPlayerPanelServices::ShowTrackListRepeat() {
    ShowTrackListRepeatDialog(FOwner);
    return true;
}

void TPlayerPanelServices::UpdateFileInfo(bool force, int index) {
    // The panel is found by its object name anywhere below the owner, so renaming it would
    // silently end these updates. Without an owner or a panel nothing happens.
    if (auto* panel = FOwner ? FOwner->findChild<TFileInfoFr*>(QStringLiteral("FileInfoFr")) : nullptr)
        panel->UpdateFileInfo(force, index);
}

void TPlayerPanelServices::OpenTrackEditor() {
    if (auto* form = dynamic_cast<TForm1*>(FOwner)) form->Cuebench1Click();
}

void TPlayerPanelServices::PreListen() {
    if (auto* form = dynamic_cast<TForm1*>(FOwner)) form->N51Click();
}

// FSearchHit is a member, so it outlives the single call, while the result text is local and
// dropped. A null list returns early and leaves FSearchHit as it was.
void TPlayerPanelServices::SearchListView(TKxListModel* list, const QString& text, int mode) {
    if (!list) return;
    QString result;
    kx::SearchListView(mode, text, *list, FSearchHit, result);
}

namespace {
// Looks up the cart frame on a tab of the main window's pcPlaylist. Null means no main window, no
// tab control or no such frame, and LoadCartSet and SaveCartSet then do nothing and report
// nothing.
ICartTabFrame* StripCart(QWidget* owner, int tabIndex) {
    auto* form = dynamic_cast<TForm1*>(owner);
    return form && form->pcPlaylist ? PageFrame<ICartTabFrame>(*form->pcPlaylist, tabIndex) : nullptr;
}
} // namespace

void TPlayerPanelServices::LoadCartSet(const QString& file, int tabIndex) {
    if (ICartTabFrame* cp = StripCart(FOwner, tabIndex)) cp->LoadCartSet(file);
}

void TPlayerPanelServices::SaveCartSet(const QString& file, int tabIndex) {
    if (ICartTabFrame* cp = StripCart(FOwner, tabIndex)) cp->SaveCartSet(file);
}

// The caller owns the returned object; the owner widget decides which requests can reach the main
// window, as only a TForm1 serves the editor, pre-listen and cart calls.
std::unique_ptr<IPlaylistPanelServices> MakePlayerPanelServices(QWidget* owner) {
    return std::make_unique<TPlayerPanelServices>(owner);
}

} // namespace kx
