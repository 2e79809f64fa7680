#include "mainwindow/ov_playerpanelservices.h"

#include "library/fr_fileinfo.h"
#include "mainwindow/frm_addcommand.h"
#include "mainwindow/plmain.h"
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

std::unique_ptr<IPlaylistPanelServices> MakePlayerPanelServices(QWidget* owner) {
    return std::make_unique<TPlayerPanelServices>(owner);
}

} // namespace kx
