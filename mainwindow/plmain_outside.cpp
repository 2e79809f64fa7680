// The suite's other programs and the outside programs started from the main
// window, and the folders, help and web pages it opens.
#include "audio/AudioEngine.h"
#include "audio/audio_init.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/TagEdit.h"
#include "library/TrackList.h"
#include "library/frm_converter.h"
#include "library/thrd_cuebench.h"
#include "mainwindow/plmain_menus.h"
#include "platform/ipc/kx_instance.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/system/kx_process.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playout.h"
#include "shell/ov_playershell.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_help.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <cmath>

namespace kx {

namespace {

struct TProgram {
    const char* Name;  // file in the program folder
    const char* Title; // what the menu calls it
};
constexpr TProgram kSetcrafter{"Setcrafter", "Set Crafter"}, kBlendloom{"Blendloom", "Blend Loom"},
    kSpotplanner{"Spotplanner", "Spot Planner"}, kLogsight{"Logsight", "Log Sight"},
    kCuebench{"Cuebench", "Cue Bench"}, kVoxtaker{"Voxtaker", "Voxtaker"}, kBase{"Base", "Music Library"};

} // namespace

// The main window's endpoint id: the handle other programs answer to.
static int32_t Handle(const TForm1& f) {
    return f.Shell() ? f.Shell()->EndpointId() : 0;
}

static void ShowError(TForm1& f, const QString& text, const QString& caption = QStringLiteral("Error")) {
    if (f.Shell()) f.Shell()->Dialogs().MessageDlg(text, caption, TDlgKind::Error, dbOK, dbOK);
}

// An outside program of the maker is not part of this suite: when it is not
// installed in the program folder, the menu item says so.
static bool Installed(TForm1& f, const TProgram& p) {
    const QString file = ProgramFolder() + QString::fromLatin1(p.Name);
    if (!OutsideProgramFile(ProgramFolder(), QString::fromLatin1(p.Name)).isEmpty()) return true;
    if (f.Shell())
        f.Shell()->Dialogs().MessageDlg(OutsideProgramMissingText(QString::fromLatin1(p.Title), file),
                                        QStringLiteral("Orvalis"), TDlgKind::Information, dbOK, dbOK);
    return false;
}

static void Run(const QStringList& args) {
    QString error;
    RunCommandLine(args, nullptr, error);
}

static TKxListModel* ShownList(const TForm1& f) {
    return f.Shell() ? f.Shell()->LV() : f.PageList(f.ActivePageIndex());
}

void TForm1::startgenClick() {
    if (!HasPerm(ucListsmith, true)) return;
    TMenus& m = *FMenus;
    if (!m.Listsmith) {
        TListsmithStarter::TPorts ports;
        ports.Start = [](const QStringList& args) { return sys::StartProcess(args); };
        ports.EndpointAlive = [](int32_t id) { return ipc::EndpointAlive(id); };
        ports.Post = [this](int32_t id, uint32_t msg, int32_t w, int32_t l) {
            return FShell && FShell->Endpoint() ? FShell->Endpoint()->Post(id, msg, w, l)
                                                : ipc::PostDirect(id, msg, w, l);
        };
        ports.NotStarted = [this] {
            ShowError(*this, LangStr(0), QStringLiteral("Error starting playlist generator"));
        };
        m.Listsmith = std::make_unique<TListsmithStarter>(std::move(ports));
    }
    m.Listsmith->Start(ListsmithCommand(ProgramFolder()), Handle(*this));
}

void TForm1::Setcrafter1Click() {
    if (!HasPerm(ucListsmith, true) || !Installed(*this, kSetcrafter)) return;
    Run(SetcrafterCommand(ProgramFolder(), Handle(*this)));
}

// The library program running on this data folder: its endpoint, or 0. A
// process id since taken by another program does not count.
static int32_t RunningLibrary() {
    const int32_t id = ipc::LookupProgramAlias(DataFolder(), QString::fromLatin1(kBase.Name));
    if (id <= 0 || id >= ipc::kFirstExtraEndpointId || !ipc::EndpointAlive(id)) return 0;
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(id)).symLinkTarget();
    const QString ours = QFileInfo(ProgramFolder() + QString::fromLatin1(kBase.Name)).canonicalFilePath();
    return !exe.isEmpty() && exe == ours ? id : 0;
}

void TForm1::MusicLibrary1Click() {
    if (!HasPerm(ucLibrary, true) || !Installed(*this, kBase)) return;
    // One library at a time: a running one comes to the front.
    if (const int32_t running = RunningLibrary(); running > 0) {
        const bool posted = FShell && FShell->Endpoint()
                                ? FShell->Endpoint()->Post(running, WM_RESTORE_INSTANCE, Handle(*this), 0)
                                : ipc::PostDirect(running, WM_RESTORE_INSTANCE, Handle(*this), 0);
        if (posted) return;
    }
    Run(BaseCommand(ProgramFolder(), Handle(*this), CurrentProfilePath()));
}

void TForm1::BlendLoomClick(int tag) {
    if (!HasPerm(ucEditPlaylist, true)) return;
    TKxListModel* lv = ShownList(*this);
    const int i = lv ? lv->FirstSelected() : -1;
    if (i < 0 || i + 1 >= lv->Count()) return;
    if (!Installed(*this, kBlendloom)) return;
    TCrossfadeDefaults general;
    if (Profile().FileTypes->Count() > 1) {
        const TPlFileType& t = (*Profile().FileTypes)[1];
        general.FadeIn = float(t.FadeIn());
        general.Mix = float(t.Mix());
        general.FadeOut = float(t.FadeOut());
        general.IsFadeIn = t.IsFadeIn();
        general.IsMix = t.IsMix();
        general.IsFadeOut = t.IsFadeOut();
    }
    std::vector<TCrossfadeRow> rows;
    for (int r = i; r < lv->Count() && r < i + 3; ++r) {
        const TVirtualItem& it = *lv->_items.Get(r);
        TCrossfadeRow row;
        row.FileName = std::as_const(it.SubItems)[5];
        row.CueIn = it.CueIn;
        row.FadeIn = it.FadeIn;
        row.FadeOut = it.FadeOut;
        row.CueOut = it.CueOut;
        row.Mix = it.Mix;
        row.Level = it.Level;
        row.Category = DetectFileType(row.FileName, std::as_const(it.SubItems)[1], it.Identifier);
        if (row.Category >= 2 && row.Category < Profile().FileTypes->Count()) {
            const TPlFileType& t = (*Profile().FileTypes)[row.Category];
            row.CategoryFadeIn = float(t.FadeIn());
            row.CategoryFadeOut = float(t.FadeOut());
            row.CategoryMix = float(t.Mix());
        }
        rows.push_back(row);
    }
    QString error;
    if (!RunCommandLine(BlendloomCommand(ProgramFolder(), general, Handle(*this), rows, tag == 1), nullptr,
                        error) &&
        !error.isEmpty())
        ShowError(*this, QStringLiteral("Unable to start Blend Loom. Error: %1").arg(error));
}

void TForm1::Recordvoicetrack1Click() {
    // A JACK microphone is freed first, so the recorder gets the device.
    if (SystemIni().Inputs->Count() > 0 && (*SystemIni().Inputs)[0].Method() == 2 && FShell)
        FShell->Audio().StopMicrophone();
    if (!Installed(*this, kVoxtaker)) return;
    Run(VoxtakerCommand(ProgramFolder(), Handle(*this)));
}

void TForm1::Logsight1Click() {
    if (!Installed(*this, kLogsight)) return;
    Run(LogsightCommand(ProgramFolder(), CurrentProfilePath(), Handle(*this)));
}

void TForm1::Spotplanner1Click() {
    if (!HasPerm(ucAds, true) || !Installed(*this, kSpotplanner)) return;
    Run(SpotplannerCommand(ProgramFolder(), Handle(*this)));
}

void TForm1::Cuebench1Click() {
    if (!HasPerm(ucEditPlaylist, true)) return;
    if (TKxListModel* lv = ShownList(*this); lv && lv->FirstSelected() >= 0)
        StartCuebenchForRow(lv->FirstSelected(), true);
}

void TForm1::StartCuebenchForRow(int index, bool allowSteps) {
    TKxListModel* lv = ShownList(*this);
    if (!lv || index < 0 || index >= lv->Count()) return;
    if (!Installed(*this, kCuebench)) return;
    const QString rowText = RowFileName(lv, index);
    QString file = rowText;
    // A track-list row edits the track it plays now or would give next.
    if (HasTrackListOptions(file)) {
        if (FShell && FShell->MainPlaylist() && lv->_items.Get(index)->Mark1 && lv == FShell->LVM())
            file = FShell->MainPlaylist()->CurTrackInfo.filename;
        else
            file = TTrackList::GetNextTrack(file, false, false);
    }
    auto* t = new TCuebenchLauncherThrd; // frees itself when the editor has ended
    t->FN = file;
    t->Prf = CurrentProfilePath();
    t->Idx = index;
    t->Ref_Item = lv->_items.Get(index);
    t->Wnd = allowSteps ? int64_t(Handle(*this)) : -int64_t(Handle(*this));
    t->Receiver = this;
    // The list may be closed while the editor runs: a view is watched, a
    // bare list is looked for among the pages when the answer comes.
    QPointer<TKxListView> view = dynamic_cast<TKxListView*>(lv);
    t->OnTrackEdited = [this, view, lv, rowText](int idx, const void* ref) {
        TKxListModel* list = view ? static_cast<TKxListModel*>(view.data()) : nullptr;
        for (int i = 0; !list && !view && i < PageCount(); ++i)
            if (PageList(i) == lv) list = lv;
        if (list) TrackEditedRow(list, idx, ref, rowText);
    };
    t->Start();
}

void TForm1::TrackEditedRow(TKxListModel* lv, int idx, const void* ref, const QString& rowText) {
    // Rows may have moved while the editor ran: the row is the one the
    // editor was started for only while it still holds the same entry.
    auto holds = [&](int i) {
        return i >= 0 && i < lv->Count() && lv->_items.Get(i) == ref && RowFileName(lv, i) == rowText;
    };
    int i = idx;
    if (!holds(i)) i = lv->_items.IndexOf(static_cast<PVItem>(const_cast<void*>(ref)));
    if (!holds(i)) return;
    if (FMenus->TrackEdited) FMenus->TrackEdited(lv, i);
}

void TForm1::RereadEditedTrack(TKxListModel* lv, int index) {
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    if (index == -2) {
        if (pl) pl->UpdateTrackByFN(TCuebenchLauncherThrd::LastSimpleFile());
        if (lv) RepaintList(lv);
        return;
    }
    if (!lv || index < 0 || index >= lv->Count()) return;
    lv->_items.Get(index)->CheckedIntro = false;
    if (auto* view = dynamic_cast<TKxListView*>(lv)) UpdatePlaylistItemInfo(index, view);
    if (pl) pl->UpdateTrackByFN(RowFileName(lv, index));
    // The playing row: its category, mix and fade times and the now-playing
    // bar's mix point follow the edited track.
    TPlayoutEngine* engine = FShell ? FShell->Engine() : nullptr;
    if (engine && pl && lv == FShell->LVM() && index == lv->iMarked()) {
        const QString file =
            pl->CurTrackInfo.filename.isEmpty() ? RowFileName(lv, index) : pl->CurTrackInfo.filename;
        TPlaylistEntry T = EmptyPlaylistEntry();
        try {
            ReadTrackInfo(file, T, 1);
        } catch (const std::exception& e) {
            AddLogEntry(QStringLiteral("Track information of %1 could not be read: %2")
                            .arg(file, QString::fromUtf8(e.what())),
                        lkError);
        }
        engine->ApplyCurrentTrackFileType(T, file);
        float mix = 0, fade = 0, fadeLen = 0;
        pl->CalculateCurTrackMixFadeTime(mix, fade, fadeLen, T);
        if (TAudioEngine* a = engine->Stack().A()) a->SetTimeLabels(1, mix);
        SetNowPlayingMixMarker(int32_t(std::trunc(mix)));
    }
    RepaintList(lv);
}

// Simple launches of the track editor report to the main window.
void TForm1::RegisterTrackEditorWindow() {
    TCuebenchLauncherThrd::SetMainWindow(
        this, [this] { return int64_t(Handle(*this)); },
        [this](int, const void*) {
            if (FMenus->TrackEdited) FMenus->TrackEdited(nullptr, -2);
        });
}

void TForm1::Cuebench2Click() {
    if (!HasPerm(ucEditPlaylist, true)) return;
    const int i = lvReport->FirstSelected();
    if (i < 0 || !Installed(*this, kCuebench)) return;
    TCuebenchLauncherThrd::StartSimple(std::as_const(lvReport->_items.Get(i)->SubItems)[2]);
}

void TForm1::Opencontainingfolder1Click() {
    TKxListModel* lv = ShownList(*this);
    const int i = lv ? lv->FirstSelected() : -1;
    if (i < 0) return;
    if (FMenus->ShowInFileManager) FMenus->ShowInFileManager(RowTrackFile(RowFileName(lv, i)));
}

void TForm1::N52Click() {
    TKxListModel* lv = ShownList(*this);
    if (!lv) return;
    QStringList files;
    for (int i : lv->SelectedIndexes()) {
        const QString file = RowTrackFile(RowFileName(lv, i));
        // Streams, commands and missing files have nothing to convert.
        if (!file.isEmpty() && QFileInfo(file).isFile()) files << file;
    }
    if (files.isEmpty()) return;
    TConverterFrm dialog(this);
    dialog.Logic().ShowMessage = [this](const QString& text, const QString& caption) {
        ShowError(*this, text, caption);
    };
    dialog.Open(Profile());
    if (dialog.exec() != QDialog::Accepted) return;
    if (FShell) FShell->RequestProfileSave();
    auto* progress = new TProgFrm(this); // frees itself when the run is over
    progress->Logic().FilesList = files;
    progress->Logic().maxfile = int(files.size());
    progress->show();
    progress->Logic().Progress(2, 0);
}

void TForm1::Openfilelocation1Click() {
    const int i = lvReport->FirstSelected();
    if (i < 0) return;
    if (FMenus->ShowInFileManager)
        FMenus->ShowInFileManager(std::as_const(lvReport->_items.Get(i)->SubItems)[2]);
}

void TForm1::OpenReportsfolder1Click() {
    if (FMenus->OpenWithDesktop) FMenus->OpenWithDesktop(ReportFolderPath());
}

void TForm1::OpenSettingsfolder1Click() {
    if (FMenus->OpenWithDesktop) FMenus->OpenWithDesktop(DataFolder());
}

// Opens the help ("<help file>[::/<page>]") with the desktop, at the page's
// anchor (a failed start is reported by the desktop opener); a help that
// is not there is named in a message.
static void OpenHelp(TForm1& f, const QString& topic) {
    const TForm1::TMenus& m = f.Menus();
    if (const QString url = HelpTopicUrl(topic); !url.isEmpty()) {
        if (m.OpenWithDesktop) m.OpenWithDesktop(url);
        return;
    }
    const QString text = QStringLiteral("The help file was not found: %1")
                             .arg(HelpDocumentPath(HelpFilePath(ResolveLangDir())));
    if (f.Shell())
        f.Shell()->Dialogs().MessageDlg(text, QStringLiteral("Help"), TDlgKind::Information, dbOK, dbOK);
}

void TForm1::aHelpContentExecute() {
    OpenHelp(*this, HelpFilePath(ResolveLangDir()));
}

void TForm1::N70Click() {
    OpenHelp(*this, HelpFilePath(ResolveLangDir()) + QStringLiteral("::/orvalis__quick_start.htm"));
}

void TForm1::OpenWebAddress(int which) {
    if (which >= 0 && which < FMenus->WebAddresses.size() && FMenus->OpenWithDesktop)
        FMenus->OpenWithDesktop(FMenus->WebAddresses[which]);
}

} // namespace kx
