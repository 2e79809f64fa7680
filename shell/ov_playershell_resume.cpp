// The resume state, the automatic-start file and the command line.
#include "shell/ov_playershell.h"

#include "audio/AudioEngine.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playlistsave.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "library/TrackList.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <mutex>
#include <utility>

namespace kx {

QString ProfilePlaylistFile(const QString& profileFile, int index);

namespace {

const QString kSection = QStringLiteral("LastFile");

// The resume state as the main thread takes it; the writer thread writes it.
struct TResumeSnapshot {
    QString File;
    QString LastFileName;
    int64_t LastFilePos = 0;
    int LastFileIdx = -1;
    QString LastTrackFile;
};

// Throws EFileStreamError.
void WriteResumeFile(const TResumeSnapshot& s) {
    TKxIniFile ini(s.File, TIniEncoding::Utf16LE);
    ini.SetEncoding(TIniEncoding::Utf16LE);
    ini.WriteString(kSection, QStringLiteral("LastFileName"), s.LastFileName);
    ini.WriteInteger(kSection, QStringLiteral("LastFilePos"), s.LastFilePos);
    ini.WriteInteger(kSection, QStringLiteral("LastFileIdx"), s.LastFileIdx);
    ini.WriteString(kSection, QStringLiteral("LastTrackFile"), s.LastTrackFile);
    ini.UpdateFile();
    BackupFile(s.File);
}

} // namespace

void TPlayerShell::SaveResumeState(bool stopByOperator) {
    if (!ResumeOption && !SystemIni().IsWatchdog()) return;
    // A list the writer could not save is made again.
    if (FResumePlaylistFailed.exchange(false)) FSavedPlaylistMark = false;
    TKxListModel* lvm = LVM();
    TResumeSnapshot s;
    s.File = ResumeFile();
    QString fileName;
    const int marked = lvm ? lvm->iMarked() : -1;
    if (lvm && marked >= 0 && marked < lvm->Count()) fileName = lvm->Hilited().SubItems[5];
    s.LastFileName = stopByOperator ? QString() : fileName;
    TAudioEngine* a = FEngine ? FEngine->Stack().A() : nullptr;
    s.LastFilePos = a ? int64_t(a->GetSongPos()) : 0;
    s.LastFileIdx = marked;
    // A track-list row stands for a new track at every start: the track
    // that plays is kept too, so a resume continues that track (the
    // position belongs to it) instead of drawing another one.
    if (!stopByOperator && a && HasTrackListOptions(fileName)) s.LastTrackFile = a->FileName();
    const int tab = FPL ? FPL->GetMasterPlaylistIdx() : -1;
    if (FPL && lvm && FPL->IsPlaylistTab(tab) && !FSavedPlaylistMark) {
        const QString file = ProfilePlaylistFile(CurrentProfilePath(), tab);
        TPlaylistFileBytes bytes = PlaylistToM3UBytes(file, *lvm, TPlaylistEncoding::UTF8, true, false);
        std::lock_guard g(FResumeListLock);
        FResumeListFile = file;
        FResumeList = std::move(bytes);
        FSavedPlaylistMark = true;
    }
    FResumeWriter.Post([this, s = std::move(s)] {
        auto failed = [this](const QString& text) {
            // Reported once; every later save tries again.
            if (!FResumeWriteFailing.exchange(true))
                ReportFileProblem(TFileReportKind::Error, QString(), text);
        };
        try {
            WriteResumeFile(s);
        } catch (const EFileStreamError& e) {
            failed(QStringLiteral("Unable to save the resume state: %1").arg(e.Message()));
            return;
        }
        QString file;
        TPlaylistFileBytes bytes;
        {
            std::lock_guard g(FResumeListLock);
            std::swap(file, FResumeListFile);
            std::swap(bytes, FResumeList);
        }
        if (!file.isEmpty()) {
            try {
                WritePlaylistFiles(file, bytes);
            } catch (const EFileStreamError& e) {
                FResumePlaylistFailed = true;
                failed(QStringLiteral("Unable to save the playlist \"%1\": %2").arg(file, e.Message()));
                return;
            }
        }
        FResumeWriteFailing = false;
    });
}

void TPlayerShell::FlushResumeState() {
    FResumeWriter.Flush();
}

void TPlayerShell::ResumePlayback() {
    ResumeOption = true;
    const TKxIniFile ini(ResumeFile(), TIniEncoding::Utf16LE);
    const QString name = ini.ReadString(kSection, QStringLiteral("LastFileName"));
    const int64_t pos = ini.ReadInt64(kSection, QStringLiteral("LastFilePos"), 0);
    const int idx = ini.ReadInteger(kSection, QStringLiteral("LastFileIdx"), -1);
    if (name.isEmpty()) return;
    TKxListModel* lvm = LVM();
    if (!lvm || !FEngine) return;
    int target = -1;
    if (idx >= 0 && idx < lvm->Count() && lvm->_items.Get(idx)->SubItems[5] == name) {
        target = idx;
    } else {
        for (int i = 0; i < lvm->Count() && target < 0; ++i)
            if (lvm->_items.Get(i)->SubItems[5] == name) target = i;
    }
    lvm->ClearSelectionFast();
    const QString track = ini.ReadString(kSection, QStringLiteral("LastTrackFile"));
    if (target >= 0 && HasTrackListOptions(name) && !track.isEmpty() && QFileInfo(track).isFile()) {
        // The row's source hands out the track that played when the state was saved.
        TTrackListItem item;
        if (!TTrackListBase::GetItem(name, item)) {
            TTrackList::RefreshTrackList(name, true);
            TTrackListBase::GetItem(name, item);
        }
        item.SL.removeAll(track);
        item.SL.prepend(track);
        item.TrackSelected = true;
        TTrackListBase::SetItem(name, item);
    }
    if (target >= 0) {
        lvm->SetSelected(target, true);
    } else if (lvm->Count() == 0) {
        AddLogEntry(QStringLiteral("Resume playback failed: the playlist is empty"), lkError);
    } else {
        AddLogEntry(
            QStringLiteral(
                "Resume playback: unable to resume from the last playback point. Starting the first track."),
            lkError);
        lvm->SetSelected(0, true);
    }
    FPL->SetPlaylistPlaying(true);
    // The started source takes the position before it is heard; when no
    // source started, the newest one still playing is moved there.
    if (!FEngine->ActionPlayFrom(pos))
        if (TAudioEngine* a = FEngine->Stack().A()) a->SetSongPos(pos, false);
    FEngine->ShowIntroCountdown(0);
}

void TPlayerShell::RunAutoexec() {
    const QString file = DataFolder() + QStringLiteral("autoexec.ini");
    if (!QFileInfo(file).isFile()) return;
    QStringList lines;
    try {
        lines = DecodeTextBytes(ReadWholeFile(file)).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    } catch (const EFileStreamError&) {
        return; // unreadable: as an empty file
    }
    // After a crash or a hang the guard's restart has resumed the programme
    // that was on air: a line that starts the list again from its first row
    // or from the saved point once more would replace it or throw it back.
    const bool resumed = GuardRestart();
    auto skipped = [resumed](const QString& line) {
        if (resumed)
            AddLogEntry(
                QStringLiteral("Autoexec \"%1\" skipped: playback was resumed after a restart").arg(line),
                lkSystem);
        return resumed;
    };
    for (const QString& line : lines) {
        if (line.compare(QLatin1String("startplaylist"), Qt::CaseInsensitive) == 0 && !skipped(line)) {
            TKxListModel* lvm = LVM();
            if (lvm && lvm->Count() > 0) {
                lvm->SetSelected(0, true);
                aPlay();
            }
        }
        if (line.compare(QLatin1String("resumeplaylist"), Qt::CaseInsensitive) == 0 && !skipped(line))
            ResumePlayback();
    }
}

void TPlayerShell::ProcessCommandLine(const QString& verb, const QString& argument) {
    if (!FPL) return;
    if (verb == QLatin1String("file")) {
        // A relative name is taken from the working folder of the start.
        QString file = argument;
        if (!file.isEmpty() && QFileInfo(file).isRelative() && !IsURL(file))
            file = QFileInfo(file).absoluteFilePath();
        FPL->AddMode = -1;
        FPL->AddFile(file, 0, nullptr, false);
        FPL->UpdateNum();
        TKxListModel* lvm = LVM();
        if (lvm && lvm->Count() > 0) {
            lvm->ClearSelectionFast();
            lvm->SetSelected(lvm->Count() - 1, true);
            aPlay();
        }
    } else if (verb == QLatin1String("list")) {
        TPlaylistTabs& tabs = *Profile().PlaylistTabs;
        const int current = Window().ActivePageIndex();
        if (current >= 0 && current < tabs.Count()) tabs[current].FileName = argument;
        LoadPlaylistFile(LV(), argument, false);
        // A changed list, like any other: the resume state's next save
        // writes it as the playing tab's list, which a restart after a crash
        // loads (not the list of the last orderly close).
        FPL->PlaylistChanged();
        AddLogEntry(QStringLiteral("Open playlist: ") + argument, lkSystem);
        Window().UpdateStatusDisplay();
    } else if (verb == QLatin1String("profile")) {
        const QString file = ProfileFileOfName(argument);
        if (file.isEmpty()) {
            AddLogEntry(QStringLiteral("Unable to open profile: ") + argument, lkError);
            return;
        }
        LoadProfile(file);
    }
}

} // namespace kx
