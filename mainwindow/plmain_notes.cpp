// The track notes window beside the main window: it follows the selected
// and the playing row, keeps its place in the profile's ".notespos" file
// and its font and binding in the profile.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/frm_notes.h"
#include "mainwindow/plmain.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxPageControl.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QPlainTextEdit>

#include <cmath>

namespace kx {

namespace {

// The profile's form of a font the operator picked.
void StoreFont(TKxFont& stored, const QFont& f) {
    stored.Name = f.family();
    const int px = f.pixelSize() > 0 ? f.pixelSize() : int(std::lround(f.pointSizeF() * 96.0 / 72.0));
    stored.Height = -px;
    for (auto [style, on] :
         {std::pair{fsBold, f.bold()}, {fsItalic, f.italic()}, {fsUnderline, f.underline()}})
        on ? stored.Style.Include(style) : stored.Style.Exclude(style);
}

} // namespace

void TForm1::BuildNotesWindow() {
    TNotesPorts ports;
    ports.PlaylistArea = [this] {
        if (!pcPlaylist || !pcPlaylist->isVisible()) return QRect();
        return QRect(pcPlaylist->mapToGlobal(QPoint(0, 0)), pcPlaylist->size());
    };
    ports.ShowError = [this](QWidget*, const QString& text, const QString& caption) {
        if (FShell)
            FShell->Dialogs().MessageDlg(text, caption, TDlgKind::Error, dbOK, dbOK);
        else
            AddLogEntry(text, lkError);
    };
    ports.FontChanged = [](const QFont& f) {
        if (SettingsModuleReady()) StoreFont(*Profile().NotesFont, f);
    };
    // The profile key says whether the window follows the track.
    ports.SimpleModeChanged = [](bool simple) {
        if (SettingsModuleReady()) Profile().NotesReadTag = !simple;
    };
    FNotes = new TNotesFrm(this, std::move(ports));
}

void TForm1::ApplyNotesProfile(const TProfileStd& p) {
    FNotes->Memo1->setFont(StoredFont(FNotes->Memo1->font(), *p.NotesFont));
    const QFileInfo profile(CurrentProfilePath());
    FNotes->SetPositionFile(profile.path() + u'/' + profile.completeBaseName() + QStringLiteral(".notespos"));
    FNotes->SetSimpleMode(!p.NotesReadTag());
}

void TForm1::SetNotesFile(const QString& rowText) {
    FNotes->SetTxFile(GetCommentFileName(rowText));
}

void TForm1::ToggleNotesWindow() {
    FNotes->ToggleVisible();
}

void TForm1::CloseNotesWindow() {
    FNotes->close();
}

} // namespace kx
