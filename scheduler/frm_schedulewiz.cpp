/*
 * Composes the text of one scheduled event by leading the user through a choice of action and, for
 * some actions, one further page. The window copies its controls into the logic's record C, the
 * logic decides the next page or builds the command text, and the window then shows that page or
 * closes. Dialogs and outside programs are reached through the services object, which keeps the
 * logic free of widgets. Before a step of the logic the controls have to be read into C, and after
 * a file or folder pick C has to be written back. Choices travel as plain numbers, so the order of
 * pages, buttons and box items is part of the contract between the two halves.
 */
#include "scheduler/frm_schedulewiz.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QShowEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>

#include <exception>
#include <functional>
#include <utility>

namespace kx {

namespace {

// Sets professional presets apart from the built-in ones in the preset list and in the "generate"
// command. ReadPresets adds it and GenerateResult adds or strips it, so the three have to agree on
// its exact text, the blank included.
const QLatin1String kProPrefix("[pro] ");
const QLatin1String kSection("ScheduleWizard.Captions");
// The outside professional generator, as named on Linux.
const QLatin1String kSetCrafter("Setcrafter");

// File names without extension of folder's files matching pattern, by name.
QStringList PresetNames(const QString& folder, const QString& pattern) {
    // A folder that does not exist simply gives no names. Just the last extension is cut, so a dot
    // within a name survives: "Rock.80s.prs" becomes "Rock.80s".
    QStringList names;
    const QFileInfoList files = QDir(folder).entryInfoList({pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : files) names << fi.completeBaseName();
    return names;
}

} // namespace

// ---------------------------------------------------------------- logic

TScheduleWizLogic::TScheduleWizLogic(IScheduleWizServices& services, QString dataFolder, QString programFolder,
                                     const QStringList& extensions, QStringList urlHistory)
    : S(services), FDataFolder(std::move(dataFolder)), FProgramFolder(std::move(programFolder)),
      FUrlHistory(std::move(urlHistory)) {
    // Caption and patterns are parted by "|", the patterns by ";". Extensions may come with or
    // without their dot: ".mp3" and "ogg" append ";*.mp3;*.ogg". Without the cut the first would
    // turn into "*..mp3", which matches no ordinary file.
    FFilter = QStringLiteral("Media Files, Playlists|line.in;*.m3u;*.m3u8");
    for (QString ext : extensions) {
        if (ext.startsWith(u'.')) ext.remove(0, 1);
        FFilter += QStringLiteral(";*.") + ext;
    }
}

// Returns true in every case so that callers can chain it behind a dialog with &&: a cancelled
// dialog skips it, and Res and FFinished keep their values.
bool TScheduleWizLogic::Finish(const QString& res) {
    Res = res;
    FFinished = true;
    return true;
}

// Takes one step from the current page. True means the event text is in Res and the window may
// close; false means to go on, either on a page just chosen or on the same one after a cancelled
// dialog. C must hold the current state of the controls before the call.
bool TScheduleWizLogic::Next() {
    QString text, title;
    switch (FPage) {
    case pgChoice:
        return NextOnChoice();
    case pgComms:
        return Finish(CommandResult());
    case pgAnnounce: {
        bool ok = false;
        // The editors return their text through the reference argument. Teaser fills a title as
        // well, which is not part of the event text.
        switch (C.Announcement) {
        case wnTeaser:
            ok = S.ShowTeaserEditor(QString(), QString(), text, title);
            break;
        case wnSayTime:
            ok = S.QuerySayTimeItem(text);
            break;
        case wnTTS:
            ok = S.QueryTTSItem(QString(), text);
            break;
        // DTMF has no case of its own, so a number that matches none of the three above ends up
        // here too.
        default:
            ok = S.ShowDTMFGenerator(QString(), text);
            break;
        }
        return ok && Finish(text);
    }
    case pgOneTrack:
        // The folder variant is built from the fields of this page; the track list variant has its
        // own dialog and stays on the page when that is cancelled.
        if (!C.TrackList) return Finish(GetFileResult());
        return S.QueryTrackListEvent(text) && Finish(text);
    case pgGenerate:
        return Finish(GenerateResult());
    case pgDownload:
        return Finish(DownloadResult());
    case pgRelay:
        // The address goes with the start alone; text left in the field has no effect on
        // "relaystop".
        return Finish(C.RelayStart ? QStringLiteral("relaystart ") + C.RelayUrl : QStringLiteral("relaystop"));
    default:
        return false;
    }
}

// Actions come in two kinds. Those that need a single answer ask for it in a dialog at once and
// finish with it. The others set FPage and return false, which makes the window show that page;
// their text is built on the following call of Next.
bool TScheduleWizLogic::NextOnChoice() {
    QString text, title, folder;
    switch (C.Action) {
    case waFile: {
        const QStringList files = S.OpenFiles(QString(), QString(), FFilter, false);
        // An empty list is a cancelled dialog. One event holds one file or playlist, so the first
        // entry is taken.
        return !files.isEmpty() && Finish(files.first());
    }
    case waStream:
        return S.QueryStreamURLItem(FUrlHistory, QString(), QString(), true, text, title) && Finish(text);
    case waFolder:
        return S.ChooseFolder(folder) && Finish(folder);
    case waRandomPlaylist:
        return S.ChooseFolder(folder) && Finish(QStringLiteral("getrandomplaylist ") + folder);
    case waLineIn:
        return S.QueryLineInItem(text, title) && Finish(text);
    case waProgram:
        return S.QueryRunCommand(text) && Finish(QStringLiteral("run ") + text);
    case waOneTrack:
        FPage = pgOneTrack;
        return false;
    case waGenerate:
        // With generating switched off the page stays as it is, even if this action is still the
        // one in C.
        if (FGenerate) FPage = pgGenerate;
        return false;
    case waAnnounce:
        FPage = pgAnnounce;
        return false;
    case waCommand:
        FPage = pgComms;
        return false;
    case waDownload:
        FPage = pgDownload;
        return false;
    case waRelay:
        FPage = pgRelay;
        return false;
    default:
        return false;
    }
}

// Builds the command for the action page. Volume 80 with a fade of 2000 gives "setvol 80 2000".
// The encoder source is sent as its position in the box, so "Input 1" gives "setencodersource 1".
// A number without a case falls back to "stop".
QString TScheduleWizLogic::CommandResult() const {
    switch (C.Command) {
    case wcNext:
        return QStringLiteral("next");
    case wcSetVol:
        return QStringLiteral("setvol %1 %2").arg(C.Volume).arg(C.Fade);
    case wcBackup:
        return QStringLiteral("createbackup ") + C.BackupFile;
    case wcEncoderSource:
        return QStringLiteral("setencodersource %1").arg(C.EncoderSource);
    case wcStopOverlays:
        return QStringLiteral("stopoverlays");
    default:
        return QStringLiteral("stop");
    }
}

QString TScheduleWizLogic::GetFileResult() const {
    // Same order as the items of cbGetFileMethod, whose position picks the switch. A combo box
    // without a selection reports -1, which the range check turns into "/random".
    static const char* const methods[] = {"/random", "/newest", "/oldest"};
    const int m = C.GetFileMethod >= 0 && C.GetFileMethod < 3 ? C.GetFileMethod : 0;
    // The quotes keep a folder name with blanks in one piece. Folder /music/new with method 1 and
    // deletion gives: getfile "/music/new" /newest /delete.
    QString res = QStringLiteral("getfile \"") + C.GetFileFolder + QStringLiteral("\" ") + QLatin1String(methods[m]);
    if (C.GetFileDelete) res += QStringLiteral(" /delete");
    return res;
}

// Gives one of two commands: "generate" for the player's own run, or a "run" line that has the
// outside program write the playlist to GenFile. The first needs the professional mark on the
// name, the second must not have it.
QString TScheduleWizLogic::GenerateResult() const {
    // If the list held professional presets alone, they were shown without the mark and it is put
    // back here: "Night" becomes "generate [pro] Night". In a mixed list the chosen text already
    // carries it, and adding it again would double it.
    if (!C.SaveToFile)
        return QStringLiteral("generate ") + (OnlyProPresets ? QString(kProPrefix) : QString()) + C.Preset;
    QString name = C.Preset;
    if (name.startsWith(kProPrefix)) name.remove(0, kProPrefix.size());
    // The three values go into one arg call, which replaces the places in a single pass. With
    // chained calls a "%2" inside a preset name would be taken for a place to fill.
    return QStringLiteral("run %1 \"-preset=%2\" \"-out=%3\"").arg(kSetCrafter, name, C.GenFile);
}

QString TScheduleWizLogic::DownloadResult() const {
    QString res = QStringLiteral("download ");
    if (C.Podcast) res += QStringLiteral("podcast ");
    res += C.DownloadUrl;
    // The target is optional; the blank is added together with it, so the text does not end in one
    // when it is empty.
    if (!C.DownloadTarget.isEmpty()) res += u' ' + C.DownloadTarget;
    return res;
}

// Returns the names for the preset box and sets OnlyProPresets, on which GenerateResult relies:
// the list shown and the flag must come from the same call. With "Day" built in and "Night"
// professional the result is "Day", "[pro] Night" and the flag is false; without "Day" it is
// "Night" and the flag is true.
QStringList TScheduleWizLogic::ReadPresets() {
    QStringList items = PresetNames(FDataFolder + QStringLiteral("Presets/Generator/"), QStringLiteral("*.prs"));
    // Has to be settled before the professional names are appended, since it also decides how the
    // loop below writes them.
    OnlyProPresets = items.isEmpty();
    for (const QString& pro :
         PresetNames(FDataFolder + QStringLiteral("Presets/ListsmithPro/"), QStringLiteral("*.genprs")))
        items << (OnlyProPresets ? pro : kProPrefix + pro);
    return items;
}

// Pressing the button selects the backup command even when the file dialog is cancelled, which is
// why Command is set before the test. The file name changes only on a real choice.
bool TScheduleWizLogic::PickBackupFile() {
    const QString f =
        S.SaveFile(QString(), QString(), C.BackupFile, QStringLiteral("Orvalis Settings Backup Archive|*.zip"),
                   QStringLiteral("zip"));
    C.Command = wcBackup;
    if (f.isEmpty()) return false;
    C.BackupFile = f;
    return true;
}

bool TScheduleWizLogic::PickGetFileFolder() {
    // Works on a copy, so that a cancelled dialog cannot leave a changed folder in C. The current
    // folder goes in as the starting value.
    QString folder = C.GetFileFolder;
    if (!S.ChooseFolder(folder)) return false;
    C.GetFileFolder = folder;
    return true;
}

// Like the other pickers, returns false and keeps the old name when the dialog gives an empty one.
bool TScheduleWizLogic::PickGenFile() {
    const QString f =
        S.SaveFile(QString(), QString(), C.GenFile, QStringLiteral("Playlist (*.m3u8)|*.m3u8"), QStringLiteral("m3u8"));
    if (f.isEmpty()) return false;
    C.GenFile = f;
    return true;
}

bool TScheduleWizLogic::PickDownloadTarget() {
    const QString f = S.SaveFile(QString(), QString(), C.DownloadTarget, QString(), QString());
    if (f.isEmpty()) return false;
    C.DownloadTarget = f;
    return true;
}

void TScheduleWizLogic::OpenHelp() { S.ShowHelpTopic(QStringLiteral("::/scheduling_playback.htm")); }

// A failure to start is of no consequence to the event being composed.
void TScheduleWizLogic::RunSetCrafter() { (void)S.StartProgram({FProgramFolder + kSetCrafter}); }

// ---------------------------------------------------------------- window

namespace {

// Qt makes radio buttons with the same parent exclude one another. The parent must therefore be
// the page itself, or the choices of a page would no longer form one group.
QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, QBoxLayout* into) {
    auto* r = new QRadioButton(caption, parent);
    r->setObjectName(QLatin1String(name));
    into->addWidget(r);
    return r;
}

// Hands the widget back with its own type, so that creating, naming and storing it fit in one
// expression. Translated texts are looked up by these names; renaming a widget cuts it off from
// its entry in the language file.
template <class W> W* Named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// A label that acts as a button. The "#" target leads nowhere: the click arrives as linkActivated
// and runs onClick. The caption is escaped because it is placed inside HTML, where "&" or "<"
// would be read as markup. With parent as the context object, the connection ends when the parent
// goes.
QLabel* Link(QWidget* parent, const char* name, const QString& caption, std::function<void()> onClick) {
    auto* l = Named(new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(caption.toHtmlEscaped()), parent), name);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QObject::connect(l, &QLabel::linkActivated, parent, [f = std::move(onClick)] { f(); });
    return l;
}

// A combo box that asks to be refilled each time its list drops down.
class TDropDownCombo final : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override {
        // Runs before the base class opens the list, so the popup already shows the new items.
        if (OnDropDown) OnDropDown();
        QComboBox::showPopup();
    }
};

} // namespace

TScheduleWizFrm::TScheduleWizFrm(QWidget* owner, std::unique_ptr<IScheduleWizServices> services)
    : QDialog(owner), FServices(services ? std::move(services) : MakeScheduleWizServices(this)) {
    setObjectName(QStringLiteral("ScheduleWizFrm"));
    setWindowTitle(QStringLiteral("Scheduler Wizard"));
    // The logic works through *FServices, so the services must exist before it and outlive it. An
    // empty address history gives an empty list, because empty parts are skipped.
    FLogic = std::make_unique<TScheduleWizLogic>(*FServices, DataFolder(), ProgramFolder(), PlayableExtensions(),
                                                 Profile().UrlHistory().split(u'\n', Qt::SkipEmptyParts));
    auto* top = new QVBoxLayout(this);
    PageControl1 = Named(new QStackedWidget(this), "PageControl1");
    top->addWidget(PageControl1, 1);
    // Appends a page with its heading. ShowPage uses the logic's page number as the index in this
    // stack, so the pages have to be added in the order of the pg constants. label receives the
    // heading where a member is to keep it, and may be null.
    auto page = [this](const char* name, const QString& heading, QLabel** label) {
        auto* w = Named(new QWidget(PageControl1), name);
        auto* l = new QVBoxLayout(w);
        auto* h = new QLabel(heading, w);
        if (label) *label = h;
        l->addWidget(h);
        PageControl1->addWidget(w);
        return std::pair{w, l};
    };

    // Page 0: the choice of action.
    auto [p0, l0] = page("choice", QStringLiteral("Select action:"), nullptr);
    // This heading has no member, so it is fetched from the layout, where the page function put it
    // first.
    l0->itemAt(0)->widget()->setObjectName(QStringLiteral("Label1"));
    rbPlayFile = Radio(p0, "rbPlayFile", QStringLiteral("Play a track or playlist"), l0);
    rbStream = Radio(p0, "rbStream", QStringLiteral("Play Internet stream"), l0);
    rbOneTrack = Radio(p0, "rbOneTrack", QStringLiteral("Play one track from a playlist or folder"), l0);
    rbFolder = Radio(p0, "rbFolder", QStringLiteral("Play all tracks from a folder"), l0);
    rbRandomPlaylist = Radio(p0, "rbRandomPlaylist", QStringLiteral("Select random playlist a from folder"), l0);
    rbLineIn = Radio(p0, "rbLineIn", QStringLiteral("Play \"Line Input\""), l0);
    RadioButton9 = Radio(p0, "RadioButton9", QStringLiteral("Generate a playlist"), l0);
    rbAnnounce = Radio(p0, "rbAnnounce", QStringLiteral("Automatic announcement"), l0);
    rbAction = Radio(p0, "rbAction", QStringLiteral("Perform an action"), l0);
    rbProgram = Radio(p0, "rbProgram", QStringLiteral("Start a program"), l0);
    rbDownload = Radio(p0, "rbDownload", QStringLiteral("Download a file or podcast"), l0);
    rbRelay = Radio(p0, "rbRelay", QStringLiteral("Relay"), l0);
    l0->addStretch();

    // Page 1: commands.
    auto [p1, l1] = page("comms", QStringLiteral("Action"), &Label103);
    Label103->setObjectName(QStringLiteral("Label103"));
    rbStop = Radio(p1, "rbStop", QStringLiteral("Stop playback"), l1);
    rbNext = Radio(p1, "rbNext", QStringLiteral("Next track"), l1);
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        // Created with p1 as parent like the buttons made by Radio, so it belongs to the same
        // exclusive group although it sits in a row of its own. The same holds for rbBackup and
        // rbEncSrc below.
        rbSetVol = Named(new QRadioButton(QStringLiteral("Set volume (0-100)"), p1), "rbSetVol");
        UpDown1 = Named(new QSpinBox(p1), "UpDown1");
        UpDown1->setRange(0, 100);
        StaticText1 = Named(new QLabel(QStringLiteral("fade"), p1), "StaticText1");
        UpDown2 = Named(new QSpinBox(p1), "UpDown2");
        UpDown2->setRange(0, 30000);
        UpDown2->setSingleStep(100);
        // The fade's edit box keeps its own name for the language file.
        if (auto* edit = UpDown2->findChild<QLineEdit*>()) edit->setObjectName(QStringLiteral("Edit2"));
        StaticText2 = Named(new QLabel(QStringLiteral("ms"), p1), "StaticText2");
        row->addWidget(rbSetVol);
        row->addSpacing(6);
        row->addWidget(UpDown1);
        row->addSpacing(12);
        row->addWidget(StaticText1);
        // The fade group starts 6 px after "fade".
        row->addSpacing(6);
        row->addWidget(UpDown2);
        row->addSpacing(4);
        row->addWidget(StaticText2);
        row->addStretch();
        l1->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout;
        rbBackup = Named(new QRadioButton(QStringLiteral("Create settings backup"), p1), "rbBackup");
        row->addWidget(rbBackup);
        row->addWidget(new QLabel(QStringLiteral("Save backup to"), p1));
        edBackupFN = Named(new QLineEdit(p1), "edBackupFN");
        btBackupFN = Named(new QPushButton(QStringLiteral("..."), p1), "btBackupFN");
        row->addWidget(edBackupFN, 1);
        row->addWidget(btBackupFN);
        l1->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout;
        rbEncSrc = Named(new QRadioButton(QStringLiteral("Change streaming encoder source"), p1), "rbEncSrc");
        cbEncSrc = Named(new QComboBox(p1), "cbEncSrc");
        // The position in this list is the number written into "setencodersource".
        cbEncSrc->addItems({QStringLiteral("Audio mix"), QStringLiteral("Input 1"), QStringLiteral("Input 2")});
        row->addWidget(rbEncSrc);
        row->addWidget(cbEncSrc);
        row->addStretch();
        l1->addLayout(row);
    }
    rbStopOverlays = Radio(p1, "rbStopOverlays", QStringLiteral("Stop all overlay playback events"), l1);
    l1->addStretch();
    lbHelpLink = Link(p1, "lbHelpLink", QStringLiteral("You can find additional commands in the help system"),
                      [this] { FLogic->OpenHelp(); });
    l1->addWidget(lbHelpLink);

    // Page 2: announcements.
    auto [p2, l2] = page("announce", QStringLiteral("Announcement"), &Label8);
    Label8->setObjectName(QStringLiteral("Label8"));
    rbTeaser = Radio(p2, "rbTeaser", QStringLiteral("Teaser"), l2);
    rbSayTime = Radio(p2, "rbSayTime", QStringLiteral("Time announcement"), l2);
    rbTTS = Radio(p2, "rbTTS", QStringLiteral("Text-to-Speech"), l2);
    rbDTMF = Radio(p2, "rbDTMF", QStringLiteral("DTMF"), l2);
    l2->addStretch();

    // Page 3: one track from a folder.
    auto [p3, l3] = page("onetrack", QStringLiteral("Play one track from a folder"), &Label7);
    Label7->setObjectName(QStringLiteral("Label7"));
    rbTrackList = Radio(p3, "rbTrackList", QStringLiteral("Track List"), l3);
    rbGetFile = Radio(p3, "rbGetFile", QStringLiteral("Select one track from a folder"), l3);
    {
        auto* g = new QGridLayout;
        g->setContentsMargins(20, 0, 0, 0);
        g->addWidget(new QLabel(QStringLiteral("Folder:"), p3), 0, 0);
        edGetFileFolder = Named(new QLineEdit(p3), "edGetFileFolder");
        btGetFileFolder = Named(new QPushButton(QStringLiteral("..."), p3), "btGetFileFolder");
        g->addWidget(edGetFileFolder, 0, 1);
        g->addWidget(btGetFileFolder, 0, 2);
        g->addWidget(new QLabel(QStringLiteral("Selection:"), p3), 1, 0);
        cbGetFileMethod = Named(new QComboBox(p3), "cbGetFileMethod");
        // The position in this list selects the entry of the methods table in GetFileResult; a new
        // item needs its switch at the same place there.
        cbGetFileMethod->addItems({QStringLiteral("Random"), QStringLiteral("Newest"), QStringLiteral("Oldest")});
        g->addWidget(cbGetFileMethod, 1, 1);
        cbGetFileDelete = Named(new QCheckBox(QStringLiteral("Delete after playback"), p3), "cbGetFileDelete");
        g->addWidget(cbGetFileDelete, 2, 1);
        l3->addLayout(g);
    }
    l3->addStretch();

    // Page 4: generate a playlist.
    auto [p4, l4] = page("generate", QStringLiteral("Generate a playlist"), &Label6);
    Label6->setObjectName(QStringLiteral("Label6"));
    lbTemplate = Named(new QLabel(QStringLiteral("Select template:"), p4), "lbTemplate");
    l4->addWidget(lbTemplate);
    auto* presets = new TDropDownCombo(p4);
    // The box starts out empty and is read afresh whenever it opens, so presets saved while the
    // wizard is up appear the next time. The callback is set through presets because ComboBox1
    // knows it just as a QComboBox.
    presets->OnDropDown = [this] { FillPresets(); };
    ComboBox1 = Named<QComboBox>(presets, "ComboBox1");
    l4->addWidget(ComboBox1);
    cbSaveGenerated = Named(
        new QCheckBox(QStringLiteral("Save genertated playlist to a file (do not start playback)"), p4),
        "cbSaveGenerated");
    l4->addWidget(cbSaveGenerated);
    {
        auto* row = new QHBoxLayout;
        edGenFilename = Named(new QLineEdit(p4), "edGenFilename");
        btGenFilename = Named(new QPushButton(QStringLiteral("..."), p4), "btGenFilename");
        row->addWidget(edGenFilename, 1);
        row->addWidget(btGenFilename);
        l4->addLayout(row);
    }
    l4->addStretch();
    lbRunSetCrafter = Link(p4, "lbRunSetCrafter", QStringLiteral("Run set crafter"), [this] { FLogic->RunSetCrafter(); });
    l4->addWidget(lbRunSetCrafter);

    // Page 5: download.
    auto [p5, l5] = page("download", QStringLiteral("Download a file or podcast"), &lbURL);
    lbURL->setObjectName(QStringLiteral("lbURL"));
    cbPodcast = Named(new QCheckBox(QStringLiteral("Podcast"), p5), "cbPodcast");
    l5->addWidget(cbPodcast);
    l5->addWidget(new QLabel(QStringLiteral("URL:"), p5));
    edDownloadUrl = Named(new QLineEdit(p5), "edDownloadUrl");
    l5->addWidget(edDownloadUrl);
    l5->addWidget(new QLabel(QStringLiteral("Save to:"), p5));
    {
        auto* row = new QHBoxLayout;
        edDownloadSave = Named(new QLineEdit(p5), "edDownloadSave");
        btDownloadSave = Named(new QPushButton(QStringLiteral("..."), p5), "btDownloadSave");
        row->addWidget(edDownloadSave, 1);
        row->addWidget(btDownloadSave);
        l5->addLayout(row);
    }
    l5->addStretch();

    // Page 6: relay.
    auto [p6, l6] = page("relay", QStringLiteral("Relay"), &lbRelayTitle);
    lbRelayTitle->setObjectName(QStringLiteral("lbRelayTitle"));
    rbRelayStart = Radio(p6, "rbRelayStart", QStringLiteral("Start relay"), l6);
    edRelayUrl = Named(new QLineEdit(p6), "edRelayUrl");
    l6->addWidget(edRelayUrl);
    rbRelayStop = Radio(p6, "rbRelayStop", QStringLiteral("Stop relay"), l6);
    l6->addStretch();

    // The buttons.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = Named(new QPushButton(QStringLiteral("< Prev"), this), "Button1");
    Button2 = Named(new QPushButton(QStringLiteral("Next >"), this), "Button2");
    Button3 = Named(new QPushButton(QStringLiteral("Cancel"), this), "Button3");
    Button2->setDefault(true);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    top->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, [this] {
        // Keeps what was entered on the page being left, as Next does, so that C matches the
        // controls whichever way the user goes.
        ReadControls();
        FLogic->Prev();
        ShowPage();
    });
    connect(Button2, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    // Changing a choice's own value selects the choice.
    connect(UpDown1, &QSpinBox::valueChanged, this, [this] { rbSetVol->setChecked(true); });
    connect(UpDown2, &QSpinBox::valueChanged, this, [this] { rbSetVol->setChecked(true); });
    // Connected after the items were added: filling an empty box moves its index from -1 to 0, and
    // with the connection in place that alone would have selected this choice.
    connect(cbEncSrc, &QComboBox::currentIndexChanged, this, [this] { rbEncSrc->setChecked(true); });
    // Wires a "..." button to one of the logic's pickers. The controls are read first for two
    // reasons: the picker starts from the text in the field, and WriteControls afterwards
    // overwrites the fields from C, so typing not yet read would be lost. f is captured by value
    // because the parameter is gone by the time of the click.
    auto pick = [this](QPushButton* b, bool (TScheduleWizLogic::*f)()) {
        connect(b, &QPushButton::clicked, this, [this, f] {
            ReadControls();
            (FLogic.get()->*f)();
            WriteControls();
        });
    };
    pick(btBackupFN, &TScheduleWizLogic::PickBackupFile);
    pick(btGetFileFolder, &TScheduleWizLogic::PickGetFileFolder);
    pick(btGenFilename, &TScheduleWizLogic::PickGenFile);
    pick(btDownloadSave, &TScheduleWizLogic::PickDownloadTarget);
    for (QPushButton* b : {btBackupFN, btGetFileFolder, btGenFilename, btDownloadSave}) b->setFixedWidth(32);
    // These buttons decide which fields can be used, so a change of their state updates the fields
    // at once.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{rbTrackList, rbGetFile, cbSaveGenerated,
                                                                       rbRelayStart, rbRelayStop})
        connect(b, &QAbstractButton::toggled, this, [this] { UpdateEnabled(); });

    // The position in these three arrays is the number stored in C and compared with the wa, wc
    // and wn constants in the logic. A new choice must be entered at the place its constant names,
    // regardless of where its button stands on the page.
    FActions = {rbPlayFile, rbStream,   rbOneTrack, rbFolder,  rbRandomPlaylist, rbLineIn,
                RadioButton9, rbAnnounce, rbAction, rbProgram, rbDownload, rbRelay};
    FCommands = {rbStop, rbNext, rbSetVol, rbBackup, rbEncSrc, rbStopOverlays};
    FAnnouncements = {rbTeaser, rbSayTime, rbTTS, rbDTMF};
    // Must come last: it uses the arrays, the widgets and the connections made above.
    FormCreate();
}

TScheduleWizFrm::~TScheduleWizFrm() = default;

namespace {

// The number of the checked choice (keep when none is).
template <size_t N> int CheckedOf(const std::array<QRadioButton*, N>& choices, int keep) {
    for (size_t i = 0; i < N; ++i)
        if (choices[i]->isChecked()) return int(i);
    return keep;
}
// A number outside the array selects the first choice: with twelve actions both -1 and 12 end at
// position 0. Checking one button unchecks the others of its page by Qt's own rule.
template <size_t N> void Check(const std::array<QRadioButton*, N>& choices, int index) {
    choices[index >= 0 && size_t(index) < N ? size_t(index) : 0]->setChecked(true);
}

} // namespace

void TScheduleWizFrm::FormCreate() {
    FLogic->OnlyProPresets = false;
    Translate();
    // WriteControls does not set this box, so its starting value is given here.
    cbGetFileMethod->setCurrentIndex(0);
    WriteControls();
    ShowPage();
}

void TScheduleWizFrm::Translate() {
    TranslateWindow(this, kSection);
    // The selection's items from their own keys; a damaged language file
    // leaves the built-in texts.
    try {
        // Opening or reading the file may throw, which ends the loop; items not reached keep their
        // text. A missing key gives back the present text as the default. Only the captions
        // change, so an item's position still means the same method.
        const TKxIniFile lang(GetLangFileName());
        for (int i = 0; i < cbGetFileMethod->count(); ++i)
            cbGetFileMethod->setItemText(
                i, DequoteLangValue(lang.ReadString(kSection, QStringLiteral("GetFile%1").arg(i),
                                                    cbGetFileMethod->itemText(i))));
    } catch (const std::exception&) {
    }
}

// Runs after the constructor has translated the window, so the captions copied here are the
// translated ones. It may run more than once: the values are derived from other widgets or
// constants, so repeating it changes nothing.
void TScheduleWizFrm::showEvent(QShowEvent* event) {
    PrepareDialog(this);
    const std::pair<QLabel*, QRadioButton*> headings[] = {
        {Label6, RadioButton9}, {Label7, rbOneTrack}, {Label8, rbAnnounce}, {Label103, rbAction}};
    for (const auto& [label, choice] : headings) label->setText(choice->text());
    for (QLabel* l : {Label6, Label7, Label8, Label103, lbURL, lbRelayTitle}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    // Built from the other button's caption rather than its own; appending to its own text would
    // add the suffix again on a second show.
    rbTrackList->setText(rbOneTrack->text() + QStringLiteral(" (Track List)"));
    for (QLineEdit* e : {edBackupFN, edDownloadSave}) {
        QPushButton* b = e == edBackupFN ? btBackupFN : btDownloadSave;
        b->setFixedHeight(e->sizeHint().height());
    }
    for (QLabel* l : {lbHelpLink, lbRunSetCrafter}) {
        QPalette p = l->palette();
        p.setColor(QPalette::Link, QColor(0, 0, 128));
        l->setPalette(p);
    }
    QDialog::showEvent(event);
}

// Blocks generating in the logic as well as in the window. ShowScheduleWizard calls it before the
// window opens, so the user does not see the choice change.
void TScheduleWizFrm::DisableGenerate() {
    FLogic->DisableGenerate();
    for (QWidget* w : std::initializer_list<QWidget*>{RadioButton9, ComboBox1, Label6, lbTemplate})
        w->setEnabled(false);
    // A disabled radio button can still be checked and would be read as the chosen action, so the
    // choice moves to the first one.
    if (RadioButton9->isChecked()) rbPlayFile->setChecked(true);
}

// Copies the controls of all pages into C, not just those of the visible page. It has to run
// before the logic takes a step or opens a picker, since the logic sees nothing but C.
void TScheduleWizFrm::ReadControls() {
    auto& c = FLogic->C;
    c.Action = CheckedOf(FActions, c.Action);
    c.Command = CheckedOf(FCommands, c.Command);
    c.Announcement = CheckedOf(FAnnouncements, c.Announcement);
    c.Volume = UpDown1->value();
    c.Fade = UpDown2->value();
    c.BackupFile = edBackupFN->text();
    c.EncoderSource = cbEncSrc->currentIndex();
    c.TrackList = rbTrackList->isChecked();
    c.GetFileFolder = edGetFileFolder->text();
    c.GetFileMethod = cbGetFileMethod->currentIndex();
    c.GetFileDelete = cbGetFileDelete->isChecked();
    // The text as listed, with the professional mark in a mixed list; GenerateResult sorts that
    // out.
    c.Preset = ComboBox1->currentText();
    c.SaveToFile = cbSaveGenerated->isChecked();
    c.GenFile = edGenFilename->text();
    c.Podcast = cbPodcast->isChecked();
    c.DownloadUrl = edDownloadUrl->text();
    c.DownloadTarget = edDownloadSave->text();
    c.RelayStart = rbRelayStart->isChecked();
    c.RelayUrl = edRelayUrl->text();
}

// The reverse of ReadControls, except that the preset box and the selection method are left alone:
// they hold their own state, and no picker changes them.
void TScheduleWizFrm::WriteControls() {
    const auto& c = FLogic->C;
    Check(FActions, c.Action);
    Check(FAnnouncements, c.Announcement);
    // The numbers and the source box select their choice when changed:
    // they are set first, the choice after.
    {
        // Blocks the three signals until the end of this scope, so setting a value does not count
        // as the user choosing "Set volume" or the encoder source.
        const QSignalBlocker b1(UpDown1), b2(UpDown2), b3(cbEncSrc);
        UpDown1->setValue(c.Volume);
        UpDown2->setValue(c.Fade);
        cbEncSrc->setCurrentIndex(c.EncoderSource);
    }
    Check(FCommands, c.Command);
    edBackupFN->setText(c.BackupFile);
    (c.TrackList ? rbTrackList : rbGetFile)->setChecked(true);
    edGetFileFolder->setText(c.GetFileFolder);
    cbGetFileDelete->setChecked(c.GetFileDelete);
    cbSaveGenerated->setChecked(c.SaveToFile);
    edGenFilename->setText(c.GenFile);
    cbPodcast->setChecked(c.Podcast);
    edDownloadUrl->setText(c.DownloadUrl);
    edDownloadSave->setText(c.DownloadTarget);
    (c.RelayStart ? rbRelayStart : rbRelayStop)->setChecked(true);
    edRelayUrl->setText(c.RelayUrl);
    // Needed although the buttons are connected: toggled is sent on a change alone, so a button
    // that already had the right state would leave the fields as they were.
    UpdateEnabled();
}

// Derives everything from the buttons' present state, so it can be called at any time and as often
// as needed.
void TScheduleWizFrm::UpdateEnabled() {
    const bool getfile = rbGetFile->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{edGetFileFolder, btGetFileFolder, cbGetFileMethod, cbGetFileDelete})
        w->setEnabled(getfile);
    edGenFilename->setEnabled(cbSaveGenerated->isChecked());
    btGenFilename->setEnabled(cbSaveGenerated->isChecked());
    edRelayUrl->setEnabled(rbRelayStart->isChecked());
}

// Also right when the page has not changed: the same index is set again and the button keeps its
// state.
void TScheduleWizFrm::ShowPage() {
    PageControl1->setCurrentIndex(FLogic->Page());
    Button1->setEnabled(FLogic->PrevEnabled());
}

void TScheduleWizFrm::FillPresets() {
    // Remembered before clear(), which empties the current text along with the items.
    const QString previous = ComboBox1->currentText();
    ComboBox1->clear();
    ComboBox1->addItems(FLogic->ReadPresets());
    // The whole text is compared. If the preset is gone, or now carries the mark because built-in
    // presets have appeared ("Night" against "[pro] Night"), the first item stays selected.
    const int again = ComboBox1->findText(previous);
    if (again >= 0) ComboBox1->setCurrentIndex(again);
}

void TScheduleWizFrm::NextClick() {
    ReadControls();
    // accept() ends exec() in ShowScheduleWizard, which then fetches the result. On false the
    // logic may have moved to a page or a dialog may have been cancelled; showing the logic's
    // current page serves both.
    if (FLogic->Next()) {
        accept();
        return;
    }
    ShowPage();
}

// Runs the wizard modally. res is written only when the wizard finished; after Cancel or closing
// the window the function returns false and the caller's text is untouched.
bool ShowScheduleWizard(QWidget* owner, bool generate, QString& res) {
    TScheduleWizFrm wiz(owner);
    if (!generate) wiz.DisableGenerate();
    if (wiz.exec() != QDialog::Accepted) return false;
    res = wiz.Res();
    return true;
}

} // namespace kx
