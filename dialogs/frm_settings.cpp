/*
 * Builds the settings dialog from tables and moves values between its controls and the player,
 * system and profile settings. The constructor makes the tree and pages, adds the controls the row
 * tables lack, binds rows to settings, translates and connects. LoadSettings() then fills the
 * controls; OK runs ApplyOk(), which lets the pages check, stores, writes two files and reinits
 * changed outputs. Changes that need follow-up work are gathered in flags, which Result() hands to
 * the caller. Widgets are mostly reached by object name, so renaming one breaks the code that
 * looks it up.
 */
#include "dialogs/frm_settings.h"

#include "dialogs/frm_devicegroups.h"
#include "dialogs/frm_sidechain.h"

#include "broadcast/frm_customencoders.h"
#include "dialogs/frm_advancedsettings.h"
#include "dialogs/frm_filetypespage.h"
#include "dialogs/frm_hk.h"
#include "dialogs/frm_outputlists.h"
#include "dialogs/frm_serversettings.h"
#include "dialogs/frm_stylepage.h"
#include "dialogs/frm_settings_rows.h"
#include "dialogs/ov_settingsfiles.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_utils.h"
#include "toolkit/TBar.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_modal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <system_error>

namespace kx {

namespace {

// The tree: design text, language key, page, sub-page, help topic; children
// follow their parent with Parent set.
struct TNode {
    const char* Text;
    const char* Key; // "GroupName<n>" or the sub-page whose caption it shows
    const char* Page;
    // Empty for a page without a stack of its own. Otherwise it names the widget that goes into
    // the stack SubStackOf() gives for Page.
    const char* SubPage;
    const char* Help;
    bool Child;
};
// An entry's index is its identity: it is kept in the tree item, compared with spScheduler and
// passed in as ItemSel, so inserting a row shifts all that follow. Children must come directly
// after their root, which BuildPages() relies on. A row too few would still compile and leave null
// texts at the end.
const TNode kNodes[kSettingsPageCount] = {
    {"General", "GroupName0", "t00_Gen", "", "general.htm", false},
    {"File Types", "GroupName1", "t01_FileType", "", "file_types.htm", false},
    {"Playback", "GroupName2", "t02_Playback", "GroupNameSub0", "playback.htm", false},
    {"Misc", "GroupNameSub1", "t02_Playback", "GroupNameSub1", "playback.htm", true},
    {"Fading", "GroupNameSub2", "t02_Playback", "GroupNameSub2", "playback.htm", true},
    {"Recording", "GroupName4", "ts04", "", "microphone___line-in.htm", false},
    {"View", "GroupName5", "ts05", "tsGroupStyle", "view.htm", false},
    {"Style", "TabSheet2", "ts05", "TabSheet2", "view.htm", true},
    {"Silence Detector", "GroupName6", "ts06", "", "silence_detector.htm", false},
    {"Broadcast", "GroupName7", "ts08", "TabSheet1", "broadcast.htm", false},
    {"Metadata", "tsMetadata", "ts08", "tsMetadata", "metadata.htm", true},
    {"Log Files", "GroupName8", "ts09", "", "log_files___reports.htm", false},
    {"Video", "GroupName9", "ts10", "", "video.htm", false},
    {"Controls", "GroupName10", "ts12", "", "controls.htm", false},
    {"DTMF", "GroupName11", "ts13", "", "dtmf.htm", false},
    {"API", "GroupName12", "ts14", "", "remote_control_api.htm", false},
    {"Scheduler", "", "ts15", "", "", false},
    {"Relay", "GroupName14", "ts16", "", "", false},
};
// Sub-page controls of the pages that have them.
const char* SubStackOf(const QString& page) {
    // A page with child nodes must be listed here. BuildPages() gives the stack this name and
    // TreeChanged() finds it again by it; without an entry the children's pages would never be
    // added.
    if (page == QLatin1String("t02_Playback")) return "PageControl1";
    if (page == QLatin1String("ts05")) return "KxPageControl1";
    if (page == QLatin1String("ts08")) return "KxPageControl2";
    return nullptr;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// Finds the form by the "_rows" name that BuildRowsPage() gives. A page built any other way yields
// null, which AddExtras() takes as a sign to skip its block. The page itself must exist.
QFormLayout* FormOf(QWidget* page) {
    auto* inner = page->findChild<QWidget*>(page->objectName() + QStringLiteral("_rows"));
    return inner ? qobject_cast<QFormLayout*>(inner->layout()) : nullptr;
}

// Takes a field's row out of its form, leaving its widgets to the caller. The
// layout items the form hands back are ours to free.
void TakeRow(QFormLayout* form, QWidget* field) {
    const QFormLayout::TakeRowResult taken = form->takeRow(field);
    delete taken.labelItem;
    delete taken.fieldItem;
}

// A browse button placed right of the edit it fills.
void AddBrowse(QWidget* edit, const char* name, std::function<void(QLineEdit*)> pick) {
    // Does nothing unless edit is a line edit sitting directly in a form. A second call for the
    // same edit is therefore ignored, since its parent is then the box with the button and not the
    // form. The edit must not be null.
    auto* e = qobject_cast<QLineEdit*>(edit);
    QWidget* holder = edit->parentWidget();
    QFormLayout* form = holder ? qobject_cast<QFormLayout*>(holder->layout()) : nullptr;
    if (!e || !form) return;
    int row = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(edit, &row, &role);
    if (row < 0) return;
    auto* box = new QWidget(holder);
    auto* lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    // The field cell has to be emptied before the box can take it, as QFormLayout does not replace
    // the content of an occupied cell. removeItem() gives the item to the caller but leaves the
    // edit alive, so only the item is deleted.
    QLayoutItem* item = form->itemAt(row, QFormLayout::FieldRole);
    form->removeItem(item);
    delete item;
    e->setParent(box);
    lay->addWidget(e, 1);
    auto* b = Button(box, name, QStringLiteral("..."));
    b->setFixedWidth(32);
    lay->addWidget(b);
    form->setWidget(row, QFormLayout::FieldRole, box);
    // With the edit as context the connection ends when the edit is destroyed, so pick never gets
    // a dead pointer.
    QObject::connect(b, &QPushButton::clicked, e, [e, pick] { pick(e); });
}

} // namespace

// The order of the steps matters. AddExtras() needs the forms from BuildPages() and lays down the
// placeholders that the two list editors replace; the binding is resolved once the widgets exist;
// HookRows() walks the resolved rows. Translating comes before hooking, because filling an empty
// combo box changes its current index and could run the update handlers too early.
TfrmSettings::TfrmSettings(ISettingsHost* host, QWidget* owner) : QDialog(owner), FHost(host) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(760, 560);
    ProgramPath = QCoreApplication::applicationFilePath();
    Message = [this](const QString& text, const QString& caption, QMessageBox::Icon icon,
                     QMessageBox::StandardButtons buttons) {
        // QMessageBox takes the caption before the text, while Message takes the text first.
        QMessageBox box(icon, caption, text, buttons, this);
        return QMessageBox::StandardButton(box.exec());
    };
    BuildPages();
    AddExtras();
    PlacePage(new TFileTypesPageFr(*this));
    PlacePage(new TStylePageFr(*this));
    ReplaceWithPage(W("lvEncoders"), new TEncoderListFr(PlayerIni(), *this));
    ReplaceWithPage(W("lvHTTPRequests"), new TRequestListFr(*PlayerIni().HTTPReq, *this));
    FBinding.Resolve(
        [] {
            std::vector<TBindRow> all;
            for (const TSettingsPageRows& p : SettingsPageRows())
                all.insert(all.end(), p.Rows.begin(), p.Rows.end());
            return all;
        }(),
        this,
        [](TSettingsObj o) -> TKxPersistent& {
            // Profile leaves the switch for the return below it, so the function returns on every
            // path without a default case.
            switch (o) {
            case TSettingsObj::Player: return PlayerIni();
            case TSettingsObj::System: return SystemIni();
            case TSettingsObj::Profile: break;
            }
            return Profile();
        });
    Translate();
    HookRows();
}

TfrmSettings::~TfrmSettings() = default;

// Searches all descendants and returns the first match, or null. Most callers use the result
// unchecked, so the names they pass must exist.
QWidget* TfrmSettings::W(const char* name) const {
    return findChild<QWidget*>(QLatin1String(name));
}

// Turns a table of rows into a scrolling form. The page has no parent yet; it gets one when
// BuildPages() adds it to a stack.
QWidget* TfrmSettings::BuildRowsPage(const QString& name, const std::vector<TBindRow>& rows) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    // FormOf() looks for exactly this suffix, so the two must change together.
    inner->setObjectName(name + QStringLiteral("_rows"));
    auto* form = new QFormLayout(inner);
    for (const TBindRow& r : rows) {
        QWidget* w = CreateBoundWidget(r, inner);
        // A check box carries its own caption and takes the row without a label. Code that later
        // takes rows out of the form has to expect a null label for it.
        if (r.Widget == TBindWidget::Check) {
            form->addRow(w);
        } else {
            auto* label = new QLabel(r.Caption, inner);
            // The prefix lets a label be reached from its field's name: UpdateDependentControls()
            // hides "lb_uUpdatePeriodSec" together with "uUpdatePeriodSec".
            label->setObjectName(QStringLiteral("lb_") + r.Name);
            label->setBuddy(w);
            form->addRow(label, w);
        }
    }
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    return page;
}

void TfrmSettings::BuildPages() {
    auto* root = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    FTree = new QTreeWidget(this);
    FTree->setObjectName(QStringLiteral("TreeView1"));
    FTree->setHeaderHidden(true);
    FTree->setRootIsDecorated(false);
    FTree->setFixedWidth(170);
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    body->addWidget(FTree);
    auto* right = new QVBoxLayout;
    FHeading = new QLabel(QStringLiteral("General"), this);
    FHeading->setObjectName(QStringLiteral("GroupBox8"));
    QFont bold = FHeading->font();
    bold.setBold(true);
    FHeading->setFont(bold);
    right->addWidget(FHeading);
    FStack = new QStackedWidget(this);
    FStack->setObjectName(QStringLiteral("pcSettings"));
    right->addWidget(FStack, 1);
    body->addLayout(right, 1);
    root->addLayout(body, 1);

    // Pages in tree order; pages with sub-pages hold a stack of their own.
    QHash<QString, QWidget*> made;
    // Sub-pages are in this table under their own names too, so pageOf() finds them by SubPage
    // just as it finds whole pages by Page.
    for (const TSettingsPageRows& p : SettingsPageRows())
        made.insert(p.Page, BuildRowsPage(p.Page, p.Rows));
    // Gives the page made from rows or, for a name without rows, a new holder. The holder needs a
    // layout, because PlacePage() refuses one that has none. Recording it in made ensures that a
    // name asked for twice gives the same widget.
    auto pageOf = [&](const QString& name) -> QWidget* {
        if (QWidget* w = made.value(name)) return w;
        // A page of its own unit (track categories, style) until placed.
        auto* w = new QWidget;
        w->setObjectName(name);
        auto* lay = new QVBoxLayout(w);
        lay->addWidget(new QLabel(QString(), w));
        made.insert(name, w);
        return w;
    };
    QTreeWidgetItem* parent = nullptr;
    for (int i = 0; i < kSettingsPageCount; ++i) {
        const TNode& n = kNodes[i];
        auto* item = n.Child ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
        item->setText(0, QString::fromUtf8(n.Text));
        // The link from a tree item back to its kNodes entry; Translate(), TreeChanged(),
        // SelectNode() and HelpTopic() all read it.
        item->setData(0, Qt::UserRole, i);
        // A child needs no page here: its root adds the sub-pages of all its children in one go.
        if (n.Child) continue;
        parent = item;
        const QString page = QLatin1String(n.Page);
        if (const char* sub = SubStackOf(page)) {
            auto* holder = new QWidget;
            holder->setObjectName(page);
            auto* lay = new QVBoxLayout(holder);
            lay->setContentsMargins(0, 0, 0, 0);
            auto* stack = new QStackedWidget(holder);
            stack->setObjectName(QLatin1String(sub));
            lay->addWidget(stack);
            // Adds the root's own sub-page and then those of its children. For Playback, i is 2
            // and k runs over 2, 3 and 4, stopping at Recording, which is no child. A child's
            // stack index is thus its position under the root plus one, which TreeChanged() counts
            // on.
            for (int k = i; k < kSettingsPageCount && (k == i || kNodes[k].Child); ++k)
                stack->addWidget(pageOf(QLatin1String(kNodes[k].SubPage)));
            FStack->addWidget(holder);
        } else {
            FStack->addWidget(pageOf(page));
        }
    }
    FTree->expandAll();
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur) { TreeChanged(cur); });
    FTree->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    auto* help = Button(this, "Button9", QStringLiteral("?"));
    buttons->addWidget(help);
    buttons->addStretch(1);
    auto* ok = Button(this, "Button1", QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = Button(this, "Button3", QStringLiteral("Cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    // accept() runs only if ApplyOk() returns true; when a page objects, the dialog stays open
    // with the values as typed.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (ApplyOk()) accept();
    });
    // reject() is virtual, so this reaches the override below and the pages hear of the cancel.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        // The page's topic; a page without one opens the help at its top.
        const QString topic = HelpTopic();
        ShowHelpFile(HelpFilePath(ResolveLangDir()) +
                     (topic.isEmpty() ? QString() : QStringLiteral("::/") + topic));
    });
}

// Adds the controls that the row tables do not describe and regroups some that they do. Each
// page's block works on that page's form and is skipped if there is none. The insertRow() numbers
// count from the rows as they stand at that moment, so the order of the insertions matters.
void TfrmSettings::AddExtras() {
    auto form = [this](const char* page) { return FormOf(W(page)); };
    // The chooser starts from the resolved form of the typed path. A cancelled choice leaves the
    // edit untouched.
    auto folderPick = [this](QLineEdit* e) {
        QString path = ResolveDataPath(e->text());
        if (ChooseFolder(path, this)) e->setText(path);
    };
    auto filePick = [this](const QString& filter) {
        return [this, filter](QLineEdit* e) {
            const QString f = QFileDialog::getOpenFileName(this, QString(), ResolveDataPath(e->text()), filter);
            if (!f.isEmpty()) e->setText(f);
        };
    };
    const QString audio = QStringLiteral("Audio files (*.mp3 *.ogg *.opus *.flac *.wav *.m4a *.aac);;All files (*)");

    // General: what lives outside the settings objects first.
    if (QFormLayout* f = form("t00_Gen")) {
        // These three boxes are not bound to a settings object: LoadSettings() fills them and
        // StoreOutside() writes them.
        auto* autostart = Check(f->parentWidget(), "cbAutostart", QStringLiteral("Start with the desktop session"));
        auto* start = Check(f->parentWidget(), "cbStartPlay", QStringLiteral("Start the playlist"));
        auto* resume = Check(f->parentWidget(), "cbResumePlay", QStringLiteral("Resume playback"));
        f->insertRow(0, autostart);
        f->insertRow(1, start);
        f->insertRow(2, resume);
        // The two verbs exclude each other when the operator clicks.
        connect(start, &QCheckBox::clicked, resume, [resume](bool on) {
            // clicked does not fire for setChecked(), so the two handlers cannot set each other
            // off. Loading can therefore still leave both boxes ticked; StoreOutside() settles
            // that case.
            if (on) resume->setChecked(false);
        });
        connect(resume, &QCheckBox::clicked, start, [start](bool on) {
            if (on) start->setChecked(false);
        });
        auto* startup = Button(f->parentWidget(), "lStartupOptions", QStringLiteral("Startup options"));
        startup->setFlat(true);
        connect(startup, &QPushButton::clicked, this, [this] { ShowStartupOptions(); });
        f->addRow(startup);
        auto* db = Button(f->parentWidget(), "btDBParams", QStringLiteral("Settings"));
        f->addRow(db);
        // That dialog writes to SystemIni() on its own OK, and cancelling this one has no step
        // that takes the values back.
        connect(db, &QPushButton::clicked, this, [this] { ShowMySqlSettings(this); });
        auto* adv = Button(f->parentWidget(), "btAdvancedSettings", QStringLiteral("Advanced configuration..."));
        f->addRow(adv);
        connect(adv, &QPushButton::clicked, this, [this] { ShowAdvancedSettings(this); });
    }
    AddBrowse(W("edMusLibFolder"), "Button6", folderPick);
    AddBrowse(W("edVTFolder"), "btSelectVTfolder", folderPick);

    // Sound devices: seven output groups on the Playback page, three input
    // groups on the Recording page.
    FDevices = new TDeviceGroups(this, form("GroupNameSub0"), form("ts04"), RestartDevicesIdx, FInputChanged);
    if (QFormLayout* f = form("GroupNameSub2")) {
        auto* add = Button(f->parentWidget(), "Button5", QStringLiteral("Add beds..."));
        f->addRow(add);
        connect(add, &QPushButton::clicked, this, [this, audio] {
            // A cancelled choice gives an empty list, so nothing is added. Chosen files go below
            // the lines already there, one per line.
            const QStringList files = QFileDialog::getOpenFileNames(this, QString(), QString(), audio);
            auto* memo = findChild<QPlainTextEdit*>(QStringLiteral("mVTBed"));
            for (const QString& file : files)
                memo->appendPlainText(file);
        });
    }
    // Recording.
    if (QFormLayout* f = form("ts04")) {
        QWidget* p = f->parentWidget();
        auto* sound = Button(p, "Button18", QStringLiteral("Sound properties"));
        connect(sound, &QPushButton::clicked, this, [this] {
            const QString prog = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
            // A program that is missing and one that fails to start lead to the same message.
            if (prog.isEmpty() || !QProcess::startDetached(prog, {}))
                Message(QStringLiteral("The sound control program (pavucontrol) is not installed."), QString(),
                        QMessageBox::Information, QMessageBox::Ok);
        });
        f->insertRow(0, sound);
        auto* advanced = Button(p, "Button7", QStringLiteral("Advanced"));
        f->insertRow(1, advanced);
        // The advanced input fields sit on a panel shown on demand.
        QList<QWidget*> panelRows = {W("spMicPrebuf"), W("spWasapiInBuf"), W("chMuteMonitorWhenMic")};
        auto* panel = new QWidget(p);
        panel->setObjectName(QStringLiteral("pnInputAdvanced"));
        auto* pf = new QFormLayout(panel);
        for (QWidget* w : panelRows) {
            // Asked for before the row is taken out, because afterwards the form no longer knows
            // which label belongs to the field.
            QWidget* label = f->labelForField(w);
            TakeRow(f, w);
            if (label) {
                label->setParent(panel);
                w->setParent(panel);
                pf->addRow(label, w);
            } else {
                w->setParent(panel);
                pf->addRow(w);
            }
        }
        f->insertRow(2, panel);
        panel->hide();
        connect(advanced, &QPushButton::clicked, panel, [panel] { panel->setVisible(!panel->isVisible()); });
        auto* preview = Button(p, "btMicPreview", QStringLiteral("Preview"));
        preview->setCheckable(true);
        connect(preview, &QPushButton::clicked, this, [this, preview] {
            if (!FHost) return;
            FHost->MicBtnClick();
            // A checkable button flips itself on a click. Setting it from MicOn() makes it show
            // the real state if the microphone did not switch.
            preview->setChecked(FHost->MicOn());
        });
        f->addRow(preview);
        auto* dsp = Button(p, "btDSPMic", QStringLiteral("DSP"));
        connect(dsp, &QPushButton::clicked, this, [this] {
            // Tested at the click as well as in LoadSettings(), since the callback is set from
            // outside after the constructor has run.
            if (ShowMicDSP) ShowMicDSP();
        });
        f->addRow(dsp);
        auto* side = Button(p, "btSidechain", QStringLiteral("Side-chain..."));
        connect(side, &QPushButton::clicked, this, [this] { ShowSidechain(); });
        f->addRow(side);
    }
    // Silence detector.
    AddBrowse(W("edList"), "Button4", filePick(QStringLiteral("M3U Playlist (*.m3u *.m3u8)")));
    if (QFormLayout* f = form("ts06")) {
        auto* l = new QLabel(f->parentWidget());
        l->setObjectName(QStringLiteral("Label5"));
        // Stays empty until UpdateDependentControls() writes the value of tbTime into it as
        // minutes and seconds.
        f->insertRow(2, QString(), l);
    }
    // Broadcast.
    AddBrowse(W("edBroadcastIntro"), "btSelectIntro", filePick(audio));
    if (QFormLayout* f = form("TabSheet1")) {
        QWidget* p = f->parentWidget();
        // An empty widget that only holds the place in row 0. The constructor looks it up by name
        // and puts the stream outputs list there, so it must exist by then.
        auto* list = new QWidget(p);
        list->setObjectName(QStringLiteral("lvEncoders"));
        f->insertRow(0, list);
        auto* adv = Button(p, "btBrAdvanced", QStringLiteral("Advanced"));
        auto* panel = new QWidget(p);
        panel->setObjectName(QStringLiteral("Panel10"));
        auto* pf = new QFormLayout(panel);
        QWidget* proxy = W("edBroadcastProxy");
        // The label is used without a check, so edBroadcastProxy has to stay a labelled row. As
        // above, it is fetched before TakeRow().
        QWidget* label = f->labelForField(proxy);
        TakeRow(f, proxy);
        label->setParent(panel);
        proxy->setParent(panel);
        pf->addRow(label, proxy);
        auto* custom = Button(panel, "btCustomEncoders", QStringLiteral("Custom encoders..."));
        pf->addRow(custom);
        connect(custom, &QPushButton::clicked, this, [this] { ShowCustomEncoders(PlayerIni(), this); });
        f->addRow(adv);
        f->addRow(panel);
        panel->hide();
        connect(adv, &QPushButton::clicked, panel, [panel] { panel->setVisible(!panel->isVisible()); });
    }
    AddBrowse(W("edStationLogo"), "btStationLogo",
              filePick(QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp);;All files (*)")));
    // Log files.
    AddBrowse(W("edSaveLogTo"), "Button10", folderPick);
    auto savePick = [this](bool png) {
        return [this, png](QLineEdit* e) {
            QString f = QFileDialog::getSaveFileName(this, QString(), ResolveDataPath(e->text()),
                                                     QStringLiteral("All Files (*)"));
            if (f.isEmpty()) return;
            // Forces the extension and keeps earlier dots: "now.jpg" becomes "now.png" and
            // "a.b.jpg" becomes "a.b.png", as completeBaseName() cuts only at the last dot.
            if (png) f = QFileInfo(f).path() + QLatin1Char('/') + QFileInfo(f).completeBaseName() + QStringLiteral(".png");
            e->setText(f);
        };
    };
    AddBrowse(W("edExportFile"), "Button11", savePick(false));
    AddBrowse(W("edArtworkFN"), "btExportArtworkSelect", savePick(true));
    if (QFormLayout* f = form("ts09")) {
        QWidget* p = f->parentWidget();
        // Holds the row for the notification requests list, which the constructor puts in its
        // place.
        auto* list = new QWidget(p);
        list->setObjectName(QStringLiteral("lvHTTPRequests"));
        f->addRow(list);
        auto* mail = Button(p, "btnEmailSettings", QStringLiteral("E-mail settings..."));
        f->addRow(mail);
        connect(mail, &QPushButton::clicked, this, [this] { ShowEmailSettings(this); });
        auto* ftp = Button(p, "btFTPSettings", QStringLiteral("FTP settings..."));
        f->addRow(ftp);
        connect(ftp, &QPushButton::clicked, this, [this] { ShowFTPSettings(this); });
    }
    if (QFormLayout* f = form("ts12")) {
        auto* hk = Button(f->parentWidget(), "btHotKeys", QStringLiteral("Hot Keys..."));
        f->addRow(hk);
        connect(hk, &QPushButton::clicked, this, [this] { ShowHotKeys(this); });
    }
    // The remote password: a new one is shown once, here, until the dialog
    // closes; a stored one never is.
    if (QFormLayout* f = form("ts14")) {
        QWidget* p = f->parentWidget();
        auto* gen = Button(p, "btRemoteGenerate", QStringLiteral("Generate"));
        auto* shown = new QLabel(p);
        shown->setObjectName(QStringLiteral("lbNewPassword"));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        f->addRow(gen, shown);
        connect(gen, &QPushButton::clicked, this, [this, shown] {
            // 26 + 26 + 10 characters, so bounded(62) picks an index from 0 to 61 and never the
            // terminating zero. The number has to change along with the string.
            static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
            QString pass;
            for (int i = 0; i < 10; ++i)
                pass += QLatin1Char(kChars[QRandomGenerator::system()->bounded(62)]);
            // The field gets the new password like typed text; the label next to it is what makes
            // it readable.
            findChild<QLineEdit*>(QStringLiteral("edRemotePassword"))->setText(pass);
            shown->setText(pass);
        });
    }
}

void TfrmSettings::Translate() {
    // Runs first, because the caption rules at the end work on texts that are already translated.
    TranslateWindow(this, QStringLiteral("Settings.Captions"));
    const TKxIniFile lang(GetLangFileName());
    for (const TSettingsLangCombo& c : SettingsLangCombos()) {
        auto* combo = findChild<QComboBox*>(c.Name);
        if (!combo) continue;
        for (int i = 0; i < c.Count; ++i) {
            // The text used when the language file has no entry: the item's present text for combo
            // boxes that keep their design, otherwise "-".
            const QString def = c.KeepDesign ? combo->itemText(i) : QStringLiteral("-");
            const QString text =
                DequoteLangValue(lang.ReadString(QStringLiteral("Settings.Other"), c.Prefix + QString::number(i), def));
            // Existing items are renamed and only missing ones appended, so running this again
            // does not lengthen the list.
            if (i < combo->count())
                combo->setItemText(i, text);
            else
                combo->addItem(text);
        }
    }
    // Root nodes: "GroupName<k>" with k counting roots (3 belongs to none).
    int k = 0;
    for (int i = 0; i < FTree->topLevelItemCount(); ++i, ++k) {
        // Skips the number without a root. General, File Types and Playback take 0, 1 and 2,
        // Recording takes 4, and the count then runs on to 14 for Relay, in line with the keys in
        // kNodes.
        if (k == 3) ++k;
        QTreeWidgetItem* item = FTree->topLevelItem(i);
        const int node = item->data(0, Qt::UserRole).toInt();
        // The scheduler's name comes from the host, and without a host the design text stays. Its
        // number 13 is still used up, since continue runs the loop's increments; Relay would
        // otherwise read the wrong key.
        if (node == spScheduler) {
            if (FHost) item->setText(0, StripAmpersands(FHost->SchedulerCaption()));
            continue;
        }
        item->setText(0, DequoteLangValue(lang.ReadString(QStringLiteral("Settings.Captions"),
                                                          QStringLiteral("GroupName") + QString::number(k),
                                                          item->text(0))));
    }
    // Child nodes show their sub-pages' captions.
    QTreeWidgetItemIterator it(FTree);
    for (; *it; ++it)
        if ((*it)->parent()) {
            // Children are not numbered; their key is the name of the sub-page, for example
            // "TabSheet2" for Style.
            const TNode& n = kNodes[(*it)->data(0, Qt::UserRole).toInt()];
            (*it)->setText(0, DequoteLangValue(lang.ReadString(QStringLiteral("Settings.Captions"),
                                                               QLatin1String(n.Key), (*it)->text(0))));
        }
    // Text rules that translated captions need: the identifier search
    // label ends in ":", the category bed-level slider takes the caption of
    // the hidden label.
    if (auto* l = findChild<QLabel*>(QStringLiteral("Label3")); l && !l->text().endsWith(QLatin1Char(':')))
        l->setText(l->text() + QLatin1Char(':'));
    if (auto* bar = findChild<TLBar*>(QStringLiteral("tbFTBedLevel")))
        if (auto* l = findChild<QLabel*>(QStringLiteral("lb006"))) bar->SetCaption(l->text());
}

// Connects each row that carries one of the three flags to a handler that notes the change. The
// flags are only ever raised here: a value changed and then put back still counts as changed.
void TfrmSettings::HookRows() {
    for (const TBoundRow& b : FBinding.Rows()) {
        const unsigned flags = b.Row->Flags;
        if (!(flags & (bfRestart | bfDtmf | bfEncSrc))) continue;
        auto mark = [this, flags] {
            // Spin boxes, sliders and line edits also signal when code sets them, so filling the
            // dialog would otherwise ask for a restart each time it opens. LoadSettings() sets the
            // flag once the controls are filled.
            if (!InitFinishedFlag) return;
            if (flags & bfRestart) NeedRestart = true;
            if (flags & bfDtmf) NeedReinitDtmf = true;
            if (flags & bfEncSrc) EncoderSrcChanged = true;
        };
        QWidget* w = b.Widget;
        // Check boxes, combo boxes and radio buttons are followed by signals that only the user's
        // action sends; the other kinds have no such signal here and depend on the
        // InitFinishedFlag test in mark.
        if (auto* c = qobject_cast<QCheckBox*>(w)) connect(c, &QCheckBox::clicked, this, mark);
        if (auto* c = qobject_cast<QComboBox*>(w)) connect(c, &QComboBox::activated, this, mark);
        if (auto* s = qobject_cast<QSpinBox*>(w)) connect(s, &QSpinBox::valueChanged, this, mark);
        if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) connect(s, &QDoubleSpinBox::valueChanged, this, mark);
        if (auto* s = qobject_cast<QSlider*>(w)) connect(s, &QSlider::valueChanged, this, mark);
        if (auto* e = qobject_cast<QLineEdit*>(w)) connect(e, &QLineEdit::textChanged, this, mark);
        // A row may be a group of radio buttons, in which case the buttons are children of the
        // bound widget and each needs its own connection.
        for (auto* r : w->findChildren<QRadioButton*>())
            connect(r, &QRadioButton::clicked, this, mark);
    }
    // Controls that show or enable others.
    auto update = [this] { UpdateDependentControls(); };
    connect(findChild<QComboBox*>(QStringLiteral("cbAddInfoStorage")), &QComboBox::currentIndexChanged, this, update);
    connect(findChild<QCheckBox*>(QStringLiteral("chPlaylistGrid")), &QCheckBox::toggled, this, update);
    connect(findChild<QSlider*>(QStringLiteral("tbTime")), &QSlider::valueChanged, this, update);
    connect(findChild<QCheckBox*>(QStringLiteral("cbFTPOn")), &QCheckBox::toggled, this, update);
    connect(findChild<QComboBox*>(QStringLiteral("cbTitleUpdatePeriod")), &QComboBox::currentIndexChanged, this,
            update);
    connect(findChild<QCheckBox*>(QStringLiteral("chExportTitle")), &QCheckBox::toggled, this, update);
    connect(findChild<QSlider*>(QStringLiteral("tbMicAmp2")), &QSlider::valueChanged, this, [this](int dB) {
        // The gain follows the slider while the dialog is open, without waiting for OK. The flag
        // keeps the loading of the stored value from being sent to the host as a change.
        if (InitFinishedFlag && FHost) FHost->SetMicGain(dB);
    });
}

// Works out every dependent state afresh from the present control values and keeps none of its
// own, so it can be called at any time and in any order. It uses the looked-up controls unchecked,
// so all of them must have been built.
void TfrmSettings::UpdateDependentControls() {
    // The server's settings matter with the MySQL storage only.
    W("btDBParams")->setEnabled(findChild<QComboBox*>(QStringLiteral("cbAddInfoStorage"))->currentIndex() == 2);
    W("chPlaylistGridHorizontal")->setEnabled(findChild<QCheckBox*>(QStringLiteral("chPlaylistGrid"))->isChecked());
    const int t = findChild<QSlider*>(QStringLiteral("tbTime"))->value();
    // The precision pads both numbers to two digits: a value of 95 reads "01 m 35 s".
    static_cast<QLabel*>(W("Label5"))->setText(QString::asprintf("%.2d m %.2d s", t / 60, t % 60));
    // The seconds field has a meaning only with entry 1 of the combo box, so it is hidden with its
    // label for the others. Changing the order of the entries would break this test.
    const bool periodic = findChild<QComboBox*>(QStringLiteral("cbTitleUpdatePeriod"))->currentIndex() == 1;
    for (const char* n : {"uUpdatePeriodSec", "lb_uUpdatePeriodSec"})
        W(n)->setVisible(periodic);
    const bool exp = findChild<QCheckBox*>(QStringLiteral("chExportTitle"))->isChecked();
    for (const char* n : {"edExportFile", "Button11", "rgExportFormat", "chIncludeNextTrack", "chExportArtwork",
                          "edArtworkFN", "btExportArtworkSelect", "cbFTPOn"})
        W(n)->setEnabled(exp);
    // Needs both boxes: cbFTPOn can stay ticked while the export is off, and is then merely
    // disabled.
    W("btFTPSettings")->setEnabled(exp && findChild<QCheckBox*>(QStringLiteral("cbFTPOn"))->isChecked());
}

// Puts a page into the empty holder that carries the same object name.
void TfrmSettings::PlacePage(TSettingsPageFr* page) {
    QWidget* holder = findChild<QWidget*>(page->objectName());
    if (!holder || holder == page || !holder->layout()) return;
    // The placeholder page takes the page as its only content.
    while (QLayoutItem* item = holder->layout()->takeAt(0)) {
        // takeAt() passes ownership of the item only, and deleting an item does not delete its
        // widget, so each is freed separately.
        delete item->widget();
        delete item;
    }
    // Renamed so that a search for the original name keeps finding the holder, which is the widget
    // the stacks know.
    page->setObjectName(page->objectName() + QStringLiteral("_page"));
    page->setParent(holder);
    holder->layout()->addWidget(page);
    FPages.push_back(page);
}

// Swaps a placeholder for a page in the same form row. The row number is read first, since
// removeRow() deletes the placeholder and its pointer is dead afterwards. The placeholder must sit
// directly in a form layout.
void TfrmSettings::ReplaceWithPage(QWidget* placeholder, TSettingsPageFr* page) {
    QWidget* holder = placeholder->parentWidget();
    auto* form = qobject_cast<QFormLayout*>(holder->layout());
    int row = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(placeholder, &row, &role);
    form->removeRow(row); // frees the placeholder
    page->setParent(holder);
    form->insertRow(row, page);
    FPages.push_back(page);
}

bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
    // Tab from the tree goes to the first control of the page it shows.
    if (watched == FTree && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        // Takes the first child that can have the focus by Tab. isVisible() leaves out closed
        // panels and sub-pages not on show; scroll areas and widgets with a focus proxy are passed
        // over so that a real control gets the focus.
        for (QWidget* w : FStack->currentWidget()->findChildren<QWidget*>())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
                !qobject_cast<QScrollArea*>(w) && !w->focusProxy()) {
                w->setFocus(Qt::TabFocusReason);
                // Swallows the key, or the tree would move the focus on once more. If no control
                // qualifies, the key gets its normal handling below.
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

// Reached by the Cancel button, Escape and closing the window alike. The pages are told before the
// dialog ends, so that each can stop what it has running.
void TfrmSettings::reject() {
    for (TSettingsPageFr* p : FPages)
        p->CancelPage();
    QDialog::reject();
}

void TfrmSettings::TreeChanged(QTreeWidgetItem* item) {
    // The tree reports null when it has no current item, for example while it is being emptied.
    if (!item) return;
    const int node = item->data(0, Qt::UserRole).toInt();
    QTreeWidgetItem* rootItem = item->parent() ? item->parent() : item;
    const int rootNode = rootItem->data(0, Qt::UserRole).toInt();
    const QString page = QLatin1String(kNodes[rootNode].Page);
    QWidget* pageWidget = findChild<QWidget*>(page);
    if (const char* sub = SubStackOf(page)) {
        auto* stack = pageWidget->findChild<QStackedWidget*>(QLatin1String(sub));
        // Index 0 is the root's own sub-page. Fading is child 1 of Playback, so it gets index 2,
        // the place where BuildPages() put "GroupNameSub2".
        stack->setCurrentIndex(item->parent() ? rootItem->indexOfChild(item) + 1 : 0);
    }
    // Built from the tree's texts, so it is translated as they are; a child shows both names, as
    // in "Playback - Fading".
    QString heading = rootItem->text(0);
    if (item->parent()) heading += QStringLiteral(" - ") + item->text(0);
    FHeading->setText(heading);
    FStack->setCurrentWidget(pageWidget);
    (void)node;
}

// Takes an index into kNodes, not a position among the roots. Making the item current sends the
// tree's signal, and TreeChanged() then switches the page. An index that no item has changes
// nothing.
void TfrmSettings::SelectNode(int absoluteIndex) {
    QTreeWidgetItemIterator it(FTree);
    for (; *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == absoluteIndex) {
            FTree->setCurrentItem(*it);
            return;
        }
}

QString TfrmSettings::Heading() const {
    return FHeading->text();
}

// With no current item this gives the topic of node 0, "general.htm". Scheduler and Relay have an
// empty topic.
QString TfrmSettings::HelpTopic() const {
    QTreeWidgetItem* item = FTree->currentItem();
    const int node = item ? item->data(0, Qt::UserRole).toInt() : 0;
    return QLatin1String(kNodes[node].Help);
}

// Fills the controls before the dialog runs. The callbacks used here, such as ShowMicDSP, must be
// set by then.
void TfrmSettings::LoadSettings() {
    ApplySystemDialogFont(this);
    // Remembered before anything can be edited; ApplyOk() compares it with the state after the
    // devices were changed.
    Prv_NoRealOutDevices = MainOutputsSilent();
    FTree->expandAll();
    // An index outside the table is ignored.
    if (ItemSel >= 0 && ItemSel < kSettingsPageCount) SelectNode(ItemSel);
    FTree->setFocus(); // the operator starts in the tree
    // Monitors, before the stored entry is chosen.
    auto* monitors = findChild<QComboBox*>(QStringLiteral("cbVideoMonitors"));
    // The list follows the screens present now and is made anew each time. It has to be full
    // before FBinding.Load(), as an entry cannot be chosen in an empty combo box.
    monitors->clear();
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i)
        monitors->addItem(QString::asprintf("Monitor %d (%dx%d)", i + 1, screens[i]->geometry().width(),
                                            screens[i]->geometry().height()));
    findChild<QCheckBox*>(QStringLiteral("cbAutostart"))->setChecked(AutostartEnabled(UserIdentifier()));
    const TAutoexecFile autoexec = TAutoexecFile::Read(DataFolder() + QStringLiteral("autoexec.ini"));
    findChild<QCheckBox*>(QStringLiteral("cbStartPlay"))->setChecked(autoexec.Has(QStringLiteral("startplaylist")));
    findChild<QCheckBox*>(QStringLiteral("cbResumePlay"))->setChecked(autoexec.Has(QStringLiteral("resumeplaylist")));
    FBinding.Load();
    // Copies to compare with on OK. The one of DTMFDelay cannot be done without: StoreOutside()
    // compares after FBinding.Store() has already overwritten the setting.
    FStoredTitleFormat = PlayerIni().BroadcastTitleFormat;
    FStoredPlaylistTitleFormat = Profile().TitleFormat;
    FStoredDtmfDelay = PlayerIni().DTMFDelay;
    for (TSettingsPageFr* p : FPages)
        p->LoadPage();
    W("btDSPMic")->setEnabled(bool(ShowMicDSP));
    FDevices->LoadMixerSwitches();
    FDevices->UpdateOutputDeviceLabels();
    FDevices->UpdateInputDeviceLabels();
    // Called outright, because a control whose loaded value equals its initial one sends no change
    // signal.
    UpdateDependentControls();
    // From here on the handlers of HookRows() count changes. The two flags below start clean,
    // whatever the loading did.
    InitFinishedFlag = true;
    NeedRestart = false;
    NeedReinitDtmf = false;
    if (SystemIni().ScreenReaderMode) BitBtnHintsToCaptions(this);
}

// Carries out the whole OK in a fixed order: check, store, write the files, reinit outputs, offer
// the restart. It returns false only when a page objects, and at that point nothing has been
// stored. Later failures are shown but do not keep the dialog open.
bool TfrmSettings::ApplyOk() {
    // 1. The pages check first; nothing is stored while one objects.
    for (TSettingsPageFr* p : FPages) {
        QString error;
        if (!p->CheckPage(error)) {
            // The page's node first, so the row the page selected is seen.
            for (QWidget* w = p; w && w != this; w = w->parentWidget())
                if (const int node = SettingsNodeOfPage(w->objectName()); node >= 0) {
                    SelectNode(node);
                    break;
                }
            if (!error.isEmpty()) Message(error, QStringLiteral("Error"), QMessageBox::Warning, QMessageBox::Ok);
            return false;
        }
    }
    // 2–7. Every control and what lives outside the settings objects.
    EncoderTitleFormatChanged =
        findChild<QPlainTextEdit*>(QStringLiteral("edTitleFormat"))->toPlainText() != FStoredTitleFormat;
    // Compares the texts themselves, so a format that was edited and then restored counts as
    // unchanged, unlike the flags set in HookRows().
    PlaylistTitleFormatChanged =
        findChild<QLineEdit*>(QStringLiteral("edPlaylistTitleFormat"))->text() != FStoredPlaylistTitleFormat;
    {
        // The broadcast threads (the encoders' feed, the title and statistics
        // passes) read the player's settings under the broadcast lock.
        TBroadcastLock lock;
        FBinding.Store();
    }
    FDevices->StoreMixerSwitches();
    // Both sub-dialogs exist only if they were opened in this session; if not, there is nothing of
    // theirs to store.
    if (FSidechain) FSidechain->UpdateSettings();
    if (FStartupOptions) FStartupOptions->UpdateSettings();
    // Must follow FBinding.Store(), because it reads values such as StartupDelay and Priority from
    // the settings objects and not from the controls.
    StoreOutside();
    // Before the files are written, so that what the pages put into the settings gets into them.
    for (TSettingsPageFr* p : FPages)
        p->SavePage();
    // 8. The two files; the caller saves the profile.
    // Both hold passwords (the database's, the outputs'): owner-only.
    SaveSettingsFile(SystemIni(), DataFolder() + QStringLiteral("system.ini"), QLatin1String("system.ini"),
                     true);
    SaveSettingsFile(PlayerIni(), DataFolder() + QStringLiteral("player.ini"), QLatin1String("player.ini"), true);
    if (SettingsStored) SettingsStored();
    // 9–11. Outputs whose device changed.
    for (int idx : RestartDevicesIdx) {
        // Each output has its own try block: a device that fails is reported and the remaining
        // ones are still reinitialised.
        try {
            if (ReinitOutput) ReinitOutput(idx);
        } catch (const std::exception& e) {
            Message(QStringLiteral("Unable to reinit ASIO device: ") + QString::fromLocal8Bit(e.what()),
                    QStringLiteral("Error"), QMessageBox::Critical, QMessageBox::Ok);
        }
    }
    if (!RestartDevicesIdx.empty()) {
        if (FHost) FHost->ApplyVolumeSlider();
        if (ReportDeviceErrors) ReportDeviceErrors();
    }
    // A change in either direction counts, from silent outputs to real ones or back. It is tested
    // after the reinit loop, so the new devices are the ones looked at.
    if (MainOutputsSilent() != Prv_NoRealOutDevices) NeedRestart = true;
    if (UpdateMixerFlags) UpdateMixerFlags();
    // 12. The restart offer.
    if (NeedRestart) OfferRestart();
    return true;
}

// Writes what no bound row covers, then passes the new values to the running program. A failure in
// one part is reported and the next part still runs.
void TfrmSettings::StoreOutside() {
    auto checked = [this](const char* n) { return findChild<QCheckBox*>(QLatin1String(n))->isChecked(); };
    // Start verbs: both checked keeps resuming only.
    auto* start = findChild<QCheckBox*>(QStringLiteral("cbStartPlay"));
    // The box itself is cleared, not just the value, so the call below already sees the corrected
    // state.
    if (start->isChecked() && checked("cbResumePlay")) start->setChecked(false);
    QString error;
    if (!StoreStartVerbs(DataFolder() + QStringLiteral("autoexec.ini"), start->isChecked(), checked("cbResumePlay"),
                         &error))
        Message(QStringLiteral("Unable to save autoexec.ini: ") + error, QStringLiteral("Error"),
                QMessageBox::Critical, QMessageBox::Ok);
    if (FHost) {
        FHost->SetResumeOption(checked("cbResumePlay"));
        FHost->SetTaskbarButton(Profile().Taskbar_btn);
    }
    if (!StoreAutostart(UserIdentifier(), ProgramPath, checked("cbAutostart"), PlayerIni().StartupDelay, &error))
        Message(QStringLiteral("Error setting the autostart entry: %1.").arg(error), QStringLiteral("Error"),
                QMessageBox::Critical, QMessageBox::Ok);
    // Keys whose stored value is not the control's own.
    TProfileStd& prof = Profile();
    // The box only switches the delay: ticked, it takes the value of CPPlaylistFadeOut, already
    // stored by now; unticked, it gives 0. A later change of that fade alone does not carry over
    // until the settings are stored again.
    prof.CPDelayStart = checked("chCPDelayStart") ? int(prof.CPPlaylistFadeOut) : 0;
    // With ctrVolume off, whatever volume was set before is replaced by the fixed value 1000.
    if (!prof.ctrVolume) prof.Volume = 1000;
    // Applied at once.
    ApplyProcessPriority(SystemIni().Priority);
    if (FHost) {
        FHost->SetVolumeCurve(SystemIni().Lg);
        FHost->SetMicGain(SystemIni().MicPreamp);
        FHost->SetLocalEchoMuted(SystemIni().MicLocalMute);
        // Sent only if the value differs from the one loaded. The host takes a whole number a
        // thousand times as large, so 0.25 is sent as 250; rounding keeps a product just below a
        // whole number from losing one.
        if (PlayerIni().DTMFDelay != FStoredDtmfDelay)
            FHost->SetDTMFDelay(int(std::lround(PlayerIni().DTMFDelay * 1000)));
    }
}

// Any answer but Yes leaves the program running with the settings already stored; the restart is
// not asked for again by this dialog.
void TfrmSettings::OfferRestart() {
    if (Message(LangStr(33), QString(), QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    if (!FHost) return;
    // The caller saves the profile only after the dialog has closed, which a restart from here
    // would come before, so it is saved now.
    FHost->SaveProfile();
    try {
        // If this throws, the message is shown and OK goes on as usual, closing the dialog.
        FHost->RestartThroughGuard();
    } catch (const std::exception& e) {
        Message(QStringLiteral("Unable to restart Orvalis: ") + QString::fromLocal8Bit(e.what()),
                QStringLiteral("Error"), QMessageBox::Critical, QMessageBox::Ok);
    }
}

// To be read after exec(), since Ok depends on the dialog's result code. NeedRestart is not passed
// on, as ApplyOk() has dealt with it by then.
TSettingsResult TfrmSettings::Result() const {
    TSettingsResult r;
    r.Ok = result() == QDialog::Accepted;
    r.FInputChanged = FInputChanged;
    r.NeedReinitDtmf = NeedReinitDtmf;
    r.EncoderSrcChanged = EncoderSrcChanged;
    r.EncoderTitleFormatChanged = EncoderTitleFormatChanged;
    r.PlaylistTitleFormatChanged = PlaylistTitleFormatChanged;
    return r;
}

// ---- ISettingsPageHost

TProfileStd& TfrmSettings::EditedProfile() {
    return Profile();
}

bool TfrmSettings::BroadcastBoxChecked() const {
    // Reads the box as it stands on the screen, not the stored setting, so a list editor sees a
    // tick made a moment ago.
    return findChild<QCheckBox*>(QStringLiteral("cbBroadcast"))->isChecked();
}

void TfrmSettings::StartEncoder(int index) {
    // The callbacks in Encoders are optional. While one is unset its call does nothing, and
    // EncoderRunning() answers false.
    if (Encoders.Start) Encoders.Start(index);
}

void TfrmSettings::StopEncoder(int index) {
    if (Encoders.Stop) Encoders.Stop(index);
}

bool TfrmSettings::EncoderRunning(int index) const {
    return Encoders.Running && Encoders.Running(index);
}

void TfrmSettings::DeleteStatsForEncoder(const QString& encoderId) {
    if (Encoders.DeleteStats) Encoders.DeleteStats(encoderId);
}

bool TfrmSettings::Ask(const QString& text, const QString& caption) {
    // Only a clear Yes counts; every other way of leaving the box is a no.
    return Message(text, caption, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfrmSettings::Inform(const QString& text, const QString& caption) {
    Message(text, caption, QMessageBox::Information, QMessageBox::Ok);
}

void TfrmSettings::ShowError(const QString& text) {
    Message(text, QStringLiteral("Error"), QMessageBox::Critical, QMessageBox::Ok);
}

// Root and child nodes share their Page name, and the first hit wins: "ts08" gives 9, the
// Broadcast root, while "tsMetadata" gives 10. A name found nowhere gives -1.
int SettingsNodeOfPage(const QString& page) {
    for (int i = 0; i < kSettingsPageCount; ++i)
        if (page == QLatin1String(kNodes[i].SubPage) || page == QLatin1String(kNodes[i].Page)) return i;
    return -1;
}

void TfrmSettings::ShowSidechain() {
    // Made at the first opening and then kept, and loaded from the settings only that once. Opened
    // again, it shows the edits made before; they reach the settings when ApplyOk() calls
    // UpdateSettings(). The dialog is its parent and frees it.
    if (!FSidechain) {
        FSidechain = new TSidechainFrm(this);
        FSidechain->UpdateControls();
    }
    FDevices->Exec(*FSidechain);
}

void TfrmSettings::ShowStartupOptions() {
    // Kept between openings in the same way as the side-chain dialog, with its edits held back
    // until OK.
    if (!FStartupOptions) {
        FStartupOptions = new TStartupOptionsFrm(this);
        FStartupOptions->UpdateControls();
    }
    FDevices->Exec(*FStartupOptions);
}

TfrmSettings* CreateSettingsForm(ISettingsHost* host, QWidget* owner) {
    return new TfrmSettings(host, owner);
}

// Runs the dialog once from start to end. Prepare comes before LoadSettings() so that the
// callbacks it sets are there when the controls are filled, while OnShown runs after it and before
// exec().
TSettingsResult TSettingsDialog::Execute(int itemSel) {
    TModalDialog<TfrmSettings> dlg(&FHost, FOwner);
    dlg->ItemSel = itemSel;
    if (Prepare) Prepare(*dlg.get());
    dlg->LoadSettings();
    if (OnShown) OnShown(*dlg.get());
    // The pointer is tested after exec(), because the dialog may have been destroyed while it ran.
    // In that case, and on Cancel, the caller gets a default result.
    if (dlg.exec() != QDialog::Accepted || !dlg) return {};
    return dlg->Result();
}

} // namespace kx
