// The file-information panel under the playlist (Panel11 with TFileInfoFr),
// its button, and what the panel asks of the window (IFileInfoHost).
#include "audio/AudioEngine.h"
#include "audio/audio_netstream.h"
#include "foundation/ov_settings.h"
#include "library/fr_fileinfo.h"
#include "mainwindow/plmain.h"
#include "shell/ov_playershell.h"
#include "shell/ov_shellservices.h"
#include "toolkit/KxButton.h"
#include "toolkit/KxPanel.h"
#include "toolkit/KxTrack.h"
#include "toolkit/kx_listview.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMessageBox>

namespace kx {

void TForm1::BuildFileInfoPanel() {
    Panel11 = new TKxPanel(Panel8);
    Panel11->setObjectName(QStringLiteral("Panel11"));
    auto* box = new QVBoxLayout(Panel11);
    box->setContentsMargins(1, 1, 1, 1);
    FileInfoFr = new TFileInfoFr(this, Panel11);
    FileInfoFr->Initialize(font());
    box->addWidget(FileInfoFr);
    if (auto* p8 = qobject_cast<QVBoxLayout*>(Panel8->layout())) p8->addWidget(Panel11);
    Panel11->setVisible(Profile().ShowInformation());

    // The button in the row under the list shows and hides the panel.
    btTrackInfo = MakeButton("btTrackInfo", QStringLiteral("Track Information (Ctrl+I)"), QStringLiteral("i"),
                             KxPanel1);
    btTrackInfo->setFixedSize(16, 16);
    btTrackInfo->OnClick = [this] { btTrackInfoClick(); };
    if (auto* row = qobject_cast<QHBoxLayout*>(KxPanel1->layout())) {
        row->insertWidget(0, btTrackInfo);
        // The volume bar gives up the button's room, so the row still holds
        // the playing time left at the window's narrowest.
        const int room = btTrackInfo->width() + std::max(0, row->spacing());
        tbVol->setFixedWidth(std::max(60, tbVol->minimumWidth() - room));
    }
}

void TForm1::btTrackInfoClick() {
    TrackInformation1Click();
}

void TForm1::ShowTrackInfo(int row) {
    // The row is one of the playing list; another shown list keeps
    // following its own selection.
    if (row >= 0 && LV() != LVM()) row = -1;
    FPanelSvc->UpdateFileInfo(false, row);
}

void TForm1::UpdatePlaylistItemInfo(int row, TKxListModel* list) {
    UpdatePlaylistItemInfo(row, dynamic_cast<TKxListView*>(list));
}

TKxListModel* TForm1::FileInfoList() {
    return LV();
}

int TForm1::FileInfoSelection() {
    TKxListView* lv = LV();
    return lv ? lv->FirstSelected() : -1;
}

QString TForm1::FileInfoPlayingFile(TKxListModel* list, int row) {
    TKxListModel* lvm = LVM();
    if (!FShell || !list || list != lvm || row < 0 || row != lvm->FMarked) return {};
    TPlayoutStreamInfo info;
    IPlayoutStreams* streams = FShell->Streams();
    return streams && streams->Info(0, info) ? info.FileName : QString();
}

bool TForm1::FileInfoStreamArtwork(QByteArray& picture, QString& songTitle) {
    TStreamStack* stack = FShell ? FShell->MainStreamStack() : nullptr;
    TAudioEngine* source = stack ? stack->A() : nullptr;
    TNetworkStream* net = source ? source->NetStream() : nullptr;
    if (!net) return false;
    picture = net->Artwork();
    songTitle = net->SongTitle();
    return true;
}

void TForm1::FileInfoMessage(const QString& text, const QString& caption) {
    if (FShell)
        FShell->Dialogs().MessageDlg(text, caption, TDlgKind::Error, dbOK, dbOK);
    else
        QMessageBox::critical(this, caption, text);
}

bool TForm1::FileInfoClosing() {
    return FShell && FShell->Closing();
}

} // namespace kx
