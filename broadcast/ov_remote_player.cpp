#include "broadcast/ov_remote_player.h"

#include "audio/streamarchive.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_users.h"
#include "mainwindow/plmain.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playout.h"
#include "shell/ov_playershell.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"

#include <QCoreApplication>

namespace kx {

namespace {

QString Column(const TVirtualItem* item, int index) {
    return index < int(item->SubItems.size()) ? item->SubItems[size_t(index)] : QString();
}

} // namespace

bool TPlayerRemote::HasPerm(int perm) { return UAC().HasPerm(TUACPerm(perm), false); }

int TPlayerRemote::ExecRemoteCommand(const QString& command) {
    if (!FShell) return 0;
    const TScheduleCmdRes r = FShell->ExecCmd(command, -1, TCmdOrigin::Remote);
    // A command the shell refused (a path or right it does not allow) did
    // not run: not "OK".
    return r.ErrMsg.isEmpty() ? r.Code : 0;
}

void TPlayerRemote::WriteReport(const QString& text) { AddLogEntry(text, lkSystem); }

int TPlayerRemote::RowCount() {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    return lv ? lv->Count() : 0;
}

int TPlayerRemote::MarkedRow() {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    return lv ? lv->iMarked() : -1;
}

TRemoteRow TPlayerRemote::Row(int index) {
    TRemoteRow r;
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    if (!lv || index < 0 || index >= lv->Count()) return r;
    const auto* item = static_cast<const TVirtualItem*>(lv->_items[index]);
    r.StartTime = Column(item, 0);
    r.Title = Column(item, 1);
    r.Intro = Column(item, 2);
    r.Outro = Column(item, 3);
    r.Duration = Column(item, 4);
    r.FileName = Column(item, 5);
    r.Bpm = Column(item, 6);
    r.Rating = Column(item, 7);
    r.PlayCount = Column(item, 8);
    r.ImageIndex = item->ImageIndex;
    r.FileType = DetectFileType(r.FileName, r.Title, QString());
    return r;
}

int64_t TPlayerRemote::PlaylistLastChanged() {
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    return pl ? pl->PlaylistLastChanged() : 0;
}

void TPlayerRemote::DeleteRow(int index) {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    if (!lv || index < 0 || index >= lv->Count()) return;
    lv->_delete(index);
    if (TPlaylist* pl = FShell->MainPlaylist()) pl->PlaylistChanged();
}

void TPlayerRemote::MoveRow(int from, int to) {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    if (!lv || from < 0 || to < 0 || from >= lv->Count() || to >= lv->Count()) return;
    // The record itself moves: nothing is copied or freed.
    PVItem item = lv->_items.Get(from);
    lv->_items.Delete(from);
    lv->_items.Insert(to, item);
    lv->UpdateMarkedIndexes();
    lv->UpdateCount();
    if (TPlaylist* pl = FShell->MainPlaylist()) pl->PlaylistChanged();
}

bool TPlayerRemote::SetNextTrack(int index) {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    if (!lv || index < 0 || index >= lv->Count()) return false;
    TPlaybackQueue::Add(lv, lv->_items.Get(index));
    if (TPlayoutEngine* e = FShell->Engine()) e->UpdateNextTrackDisplay();
    return true;
}

bool TPlayerRemote::Shuffle() { return FShell && FShell->Engine() && FShell->Engine()->Shuffle(); }
bool TPlayerRemote::RepeatList() { return FShell && FShell->Engine() && FShell->Engine()->RepeatList(); }

void TPlayerRemote::SetShuffle(bool shuffle, bool repeatList) {
    TPlayoutEngine* e = FShell ? FShell->Engine() : nullptr;
    if (!e) return;
    e->SetShuffle(shuffle);
    e->SetRepeatList(repeatList);
    e->UpdateNextTrackDisplay();
}

bool TPlayerRemote::MicOn() {
    auto* form = FShell ? dynamic_cast<TForm1*>(&FShell->Window()) : nullptr;
    return form && form->MicOn();
}

void TPlayerRemote::SetMic(bool on) {
    auto* form = FShell ? dynamic_cast<TForm1*>(&FShell->Window()) : nullptr;
    if (form && form->MicOn() != on) form->MicBtnClick();
}

bool TPlayerRemote::StreamArchiveActive() { return IsStreamArchiveActive(); }

QString TPlayerRemote::VersionText() { return GetFileVersionText(QCoreApplication::applicationFilePath()); }

int64_t TPlayerRemote::UptimeMs() { return MillisecondsSinceStart(); }

} // namespace kx
