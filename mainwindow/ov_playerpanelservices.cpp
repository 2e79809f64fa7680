#include "mainwindow/ov_playerpanelservices.h"

#include "library/fr_fileinfo.h"
#include "mainwindow/frm_addcommand.h"
#include "mainwindow/ov_zones.h"
#include "mainwindow/plmain.h"
#include "playout/fr_AuxPlayer.h"
#include "playout/frm_pause.h"
#include "playout/frm_teaser.h"

namespace kx {

bool TPlayerPanelServices::ShowTimedPauseDialog(const QString& presetText, const QString& presetTitle,
                                                QString& text, QString& title) {
    return kx::ShowTimedPauseDialog(text, title, presetText, presetTitle, FOwner);
}

bool TPlayerPanelServices::InsertCommandDialog(QString& text) {
    return ShowInsertCommandText(FOwner, text);
}

bool TPlayerPanelServices::ShowTeaserEditor(const QString& presetText, const QString& presetTitle,
                                            QString& text, QString& title) {
    return kx::ShowTeaserEditor(text, title, presetText, 0, presetTitle, FOwner);
}

void TPlayerPanelServices::UpdateFileInfo(bool force, int index) {
    if (auto* panel = FOwner ? FOwner->findChild<TFileInfoFr*>(QStringLiteral("FileInfoFr")) : nullptr)
        panel->UpdateFileInfo(force, index);
}

void TPlayerPanelServices::OpenTrackEditor() {
    if (auto* form = dynamic_cast<TForm1*>(FOwner)) form->Cuebench1Click();
}

void TPlayerPanelServices::PreListen() {
    if (auto* form = dynamic_cast<TForm1*>(FOwner)) form->N51Click();
}

void TPlayerPanelServices::SearchListView(TKxListModel* list, const QString& text, int mode) {
    if (!list) return;
    QString result;
    kx::SearchListView(mode, text, *list, FSearchHit, result);
}

namespace {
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

std::unique_ptr<IPlaylistPanelServices> MakePlayerPanelServices(QWidget* owner) {
    return std::make_unique<TPlayerPanelServices>(owner);
}

} // namespace kx
