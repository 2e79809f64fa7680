/*
 * Edits one teaser item of a playlist in a dialog and keeps such items as named preset files. The
 * item travels as a single "TEASER=" text: TTeaserValues::Load parses and limits it, SetValues
 * fills the controls, and on the way back Values reads the controls and ItemText joins the text.
 * Presets hold the same text, so loading one takes the same path as opening a row. Questions,
 * choosers and help go through function members that are tested before each call, which lets a
 * caller replace or empty them. ShowTeaserEditor runs the dialog modally and remembers the
 * accepted text in the profile.
 */
#include "playout/frm_teaser.h"

#include "audio/audio_init.h"
#include "foundation/BaseType.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "playout/frm_teasersettings.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace kx {

namespace {

// FileOf appends this ending and Names() cuts the same number of characters off again, so both
// follow a change made here.
const QString kPresetExt = QStringLiteral(".prs");
const QString kPlaylistFilter = QStringLiteral("Playlist|*.m3u;*.m3u8");

} // namespace

// ---------------------------------------------------------------- the item text

QString TTeaserValues::ItemText() const {
    // Joined, not formatted: a "%1" in a typed path stays as it is.
    const QStringList fields{Start,
                             Transition,
                             End,
                             ComingUpNext ? QStringLiteral("P") : QStringLiteral("F"),
                             QString::number(TracksAhead),
                             TrackFolder,
                             QString::number(TrackCnt),
                             Shuffle ? QStringLiteral("R") : QStringLiteral("S"),
                             QString::number(AutoHook ? AutoHookLen * 1000 : -AutoHookLen * 1000)};
    // Nine fields in a fixed order, empty ones included, for example
    // "TEASER=a.mp3||b.mp3|P|5||3|R|10000". The last one carries two values: its size is the hook
    // length in milliseconds and its sign is the switch, so 10 seconds switched off is written as
    // -10000 and the length is not lost.
    return QStringLiteral("TEASER=") + fields.join(u'|');
}

// Parses into a separate TTeaser and assigns fields only after that succeeded, so an empty or
// refused text leaves this object as it was.
bool TTeaserValues::Load(const QString& item) {
    TTeaser t;
    if (item.isEmpty() || !ParseTeaserItem(item, t)) return false;
    Start = t.S;
    Transition = t.T;
    End = t.E;
    // Any source type other than "F" selects the upcoming tracks.
    ComingUpNext = t.TrackSrcType != QLatin1String("F");
    Shuffle = t.Shuffle;
    // The limits are the ones the spin boxes use, so a number from a text always fits its box and
    // is not changed a second time there.
    TracksAhead = std::clamp(t.TrackAhead, kTracksAheadMin, kTracksAheadMax);
    TrackFolder = t.TrackSrc;
    TrackCnt = std::clamp(t.Cnt, kTrackCntMin, kTrackCntMax);
    // In 64 bits: the absolute value of the lowest 32-bit number does not fit.
    AutoHookLen = int(std::clamp<int64_t>(std::abs(int64_t(t.AutoHook)) / 1000, kAutoHookMin, kAutoHookMax));
    // The sign is the switch, the reverse of ItemText: -8000 is off with a length of 8 seconds,
    // and 0 counts as off too. Division by 1000 drops parts of a second.
    AutoHook = t.AutoHook > 0;
    return true;
}

// ---------------------------------------------------------------- presets

TTeaserPresets::TTeaserPresets(QString folder) : FFolder(std::move(folder)) {
    // FileOf joins folder and name without a separator, so the slash has to be here. An empty
    // folder stays empty, because a slash added to it would name the root.
    if (!FFolder.isEmpty() && !FFolder.endsWith(u'/')) FFolder += u'/';
}

QString TTeaserPresets::DefaultFolder() {
    return DataFolder() + QStringLiteral("Presets/Teasers/");
}

bool TTeaserPresets::ValidName(const QString& name) {
    // The name becomes a file of the presets folder: nothing that names
    // another folder (or the folder itself) may pass.
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

QString TTeaserPresets::FileOf(const QString& name) const {
    // Makes no check of its own. Load, Save and Delete pass the name through ValidName first, and
    // a new caller has to do the same.
    return FFolder + name + kPresetExt;
}

QStringList TTeaserPresets::Names() const {
    QStringList names;
    const QDir dir(FFolder);
    // Hidden files are included because a preset whose name begins with a dot is a hidden file on
    // Unix. The order ignores case, and the menus take it over as it is.
    for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*") + kPresetExt},
                                                QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase))
        // A bare ".prs" names no preset that could be loaded or deleted.
        if (const QString name = f.fileName().chopped(kPresetExt.size()); ValidName(name)) names << name;
    return names;
}

bool TTeaserPresets::Load(const QString& name, QString& item, QString& error) const {
    // Emptied first and left empty on each failure, so a caller never goes on with the text of an
    // earlier preset.
    item.clear();
    if (!ValidName(name)) {
        error = QStringLiteral("Invalid preset name");
        return false;
    }
    try {
        item = DecodeTextBytes(ReadWholeFile(FileOf(name)));
    } catch (const EFileStreamError& e) {
        error = e.Message();
        return false;
    }
    // One item text; a line break after it (an editor adds one) is no part of it.
    while (item.endsWith(u'\n') || item.endsWith(u'\r'))
        item.chop(1);
    return true;
}

bool TTeaserPresets::Save(const QString& name, const QString& item, QString& error) const {
    if (!ValidName(name)) {
        error = QStringLiteral("Invalid preset name");
        return false;
    }
    // mkpath also succeeds when the folder exists, so the first save creates it and later ones
    // simply pass.
    if (!QDir().mkpath(FFolder)) {
        error = QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(FFolder));
        return false;
    }
    try {
        // The three bytes in front are the UTF-8 byte order mark, which tells readers that look
        // for it how the text is encoded.
        WriteFileAtomic(FileOf(name), QByteArray("\xEF\xBB\xBF") + item.toUtf8());
    } catch (const EFileStreamError& e) {
        error = e.Message();
        return false;
    }
    return true;
}

bool TTeaserPresets::Delete(const QString& name, QString& error) const {
    if (!ValidName(name)) {
        error = QStringLiteral("Invalid preset name");
        return false;
    }
    QFile f(FileOf(name));
    // Removing a file that is already gone fails as well and is reported like any other error.
    if (!f.remove()) {
        error = f.errorString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the window

TTeaserFrm::TTeaserFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TeaserFrm"));
    setWindowTitle(QStringLiteral("Teaser"));

    // These helpers make the controls with the dialog as parent, which frees them along with it,
    // and give each one the object name it can be found by.
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a dialog normally take over Enter while they have the focus. With that
        // turned off, Enter keeps going to OK, the one default button.
        b->setAutoDefault(false);
        return b;
    };
    auto spin = [this](const char* name, int lo, int hi, int value) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QLatin1String(name));
        s->setRange(lo, hi);
        s->setValue(value);
        s->setAlignment(Qt::AlignRight);
        // Input outside the range ends at the nearest limit; the normal mode would bring back the
        // previous value.
        s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        return s;
    };
    auto small = [](QPushButton* b) {
        // The limit is measured from the button's font, so the narrow button still fits its three
        // dots with larger text.
        b->setMaximumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("....")) + ScaleToDpi(16));
        return b;
    };

    // The spin boxes and the AutoHook box start from a default TTeaserValues, so a changed default
    // there shows up here without another edit.
    const TTeaserValues d;
    lbStart = label("lbStart", QStringLiteral("Start"));
    edStart = edit("edStart");
    btFStart = small(button("btFStart", QStringLiteral("...")));
    lbTransition = label("lbTransition", QStringLiteral("Transition"));
    edTransition = edit("edTransition");
    btFTrans = small(button("btFTrans", QStringLiteral("...")));
    lbEnd = label("lbEnd", QStringLiteral("End"));
    edEnd = edit("edEnd");
    btFEnd = small(button("btFEnd", QStringLiteral("...")));
    lbTracks = label("lbTracks", QStringLiteral("Tracks"));
    QFont bold = lbTracks->font();
    bold.setBold(true);
    lbTracks->setFont(bold);
    rbUpcoming = new QRadioButton(QStringLiteral("Coming up next"), this);
    rbUpcoming->setObjectName(QStringLiteral("rbUpcoming"));
    rbUpcoming->setChecked(true);
    lbTracksAhead = label("lbTracksAhead", QStringLiteral("Max tracks to look ahead"));
    uTracksAhead =
        spin("uTracksAhead", TTeaserValues::kTracksAheadMin, TTeaserValues::kTracksAheadMax, d.TracksAhead);
    rbFolder = new QRadioButton(QStringLiteral("Tracks from a folder or playlist"), this);
    rbFolder->setObjectName(QStringLiteral("rbFolder"));
    edTrackFolder = edit("edTrackFolder");
    btFSrc = small(button("btFSrc", QStringLiteral("...")));
    lbTrackCnt = label("lbTrackCnt", QStringLiteral("Track count"));
    uTrackCnt = spin("uTrackCnt", TTeaserValues::kTrackCntMin, TTeaserValues::kTrackCntMax, d.TrackCnt);
    chShuffle = new QCheckBox(QStringLiteral("Shuffle tracks"), this);
    chShuffle->setObjectName(QStringLiteral("chShuffle"));
    chAutoHook = new QCheckBox(QStringLiteral("AutoHook for tracks without hook points"), this);
    chAutoHook->setObjectName(QStringLiteral("chAutoHook"));
    chAutoHook->setChecked(d.AutoHook);
    lbDuration = label("lbDuration", QStringLiteral("Duration"));
    uAutoHookLen =
        spin("uAutoHookLen", TTeaserValues::kAutoHookMin, TTeaserValues::kAutoHookMax, d.AutoHookLen);
    lbSec = label("lbSec", QStringLiteral("sec"));
    btHelp = button("btHelp", QStringLiteral("?"));
    btSettings = button("btSettings", QStringLiteral("Settings..."));
    btPreset = button("btPreset", QStringLiteral("Preset"));
    btOK = button("btOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = button("btCancel", QStringLiteral("Cancel"));
    // A buddy receives the focus when its label's accelerator is pressed, for captions that carry
    // one.
    lbStart->setBuddy(edStart);
    lbTransition->setBuddy(edTransition);
    lbEnd->setBuddy(edEnd);
    lbTracksAhead->setBuddy(uTracksAhead);
    lbTrackCnt->setBuddy(uTrackCnt);
    lbDuration->setBuddy(uAutoHookLen);

    // Layout: the three elements, the track source, the count, the hook.
    auto* elements = new QGridLayout;
    int row = 0;
    for (auto [l, e, b] :
         {std::tuple{lbStart, edStart, btFStart}, std::tuple{lbTransition, edTransition, btFTrans},
          std::tuple{lbEnd, edEnd, btFEnd}}) {
        elements->addWidget(l, row, 0);
        elements->addWidget(e, row, 1);
        elements->addWidget(b, row, 2);
        ++row;
    }
    auto* ahead = new QHBoxLayout;
    // The indent shows that these controls belong to the radio button above them; the folder and
    // duration rows do the same.
    ahead->addSpacing(ScaleToDpi(20));
    ahead->addWidget(lbTracksAhead);
    ahead->addWidget(uTracksAhead);
    ahead->addStretch();
    auto* folder = new QHBoxLayout;
    folder->addSpacing(ScaleToDpi(20));
    folder->addWidget(edTrackFolder, 1);
    folder->addWidget(btFSrc);
    auto* count = new QHBoxLayout;
    count->addWidget(lbTrackCnt);
    count->addWidget(uTrackCnt);
    count->addSpacing(ScaleToDpi(16));
    count->addWidget(chShuffle);
    count->addStretch();
    auto* hook = new QHBoxLayout;
    hook->addSpacing(ScaleToDpi(20));
    hook->addWidget(lbDuration);
    hook->addWidget(uAutoHookLen);
    hook->addWidget(lbSec);
    hook->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btHelp);
    buttons->addWidget(btSettings);
    buttons->addWidget(btPreset);
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(elements);
    layout->addSpacing(ScaleToDpi(6));
    layout->addWidget(lbTracks);
    layout->addWidget(rbUpcoming);
    layout->addLayout(ahead);
    layout->addWidget(rbFolder);
    layout->addLayout(folder);
    layout->addLayout(count);
    layout->addSpacing(ScaleToDpi(6));
    layout->addWidget(chAutoHook);
    layout->addLayout(hook);
    layout->addStretch();
    layout->addLayout(buttons);

    // The menus. Captions carry no accelerators: a preset caption is turned
    // back into its file name.
    pmPreset = new QMenu(this);
    pmPreset->setObjectName(QStringLiteral("pmPreset"));
    // The two submenus are made once and stay; BuildPresetMenus only replaces their entries.
    mLoad = pmPreset->addMenu(QStringLiteral("Load"));
    mLoad->setObjectName(QStringLiteral("mLoad"));
    QAction* save = pmPreset->addAction(QStringLiteral("Save..."));
    save->setObjectName(QStringLiteral("mSave"));
    mDelete = pmPreset->addMenu(QStringLiteral("Delete"));
    mDelete->setObjectName(QStringLiteral("mDelete"));
    pmFile = new QMenu(this);
    pmFile->setObjectName(QStringLiteral("pmFile"));
    mSelectFolder = pmFile->addAction(QStringLiteral("Select folder..."));
    mSelectFolder->setObjectName(QStringLiteral("mSelectFolder"));
    mSelectPlaylist = pmFile->addAction(QStringLiteral("Select playlist..."));
    mSelectPlaylist->setObjectName(QStringLiteral("mSelectPlaylist"));
    mSelectFile = pmFile->addAction(QStringLiteral("Select file..."));
    mSelectFile->setObjectName(QStringLiteral("mSelectFile"));

    // The questions, as the program asks them.
    AskPresetName = [this](QString& name) {
        // On Cancel name stays untouched and the answer is false. An empty name confirmed with OK
        // counts as an answer; Save then refuses it through ValidName.
        bool ok = false;
        const QString answer = QInputDialog::getText(
            this, QStringLiteral("Save preset"), QStringLiteral("Name:"), QLineEdit::Normal, QString(), &ok);
        if (ok) name = answer;
        return ok;
    };
    ShowError = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("Error"), text); };
    ChooseFile = [this](const QString& folder, const QString& file, const QString& filter) {
        TModalDialog<QFileDialog> dlg(this);
        dlg->setFileMode(QFileDialog::ExistingFile);
        dlg->setNameFilters(DialogNameFilters(filter));
        if (!folder.isEmpty()) dlg->setDirectory(folder);
        if (!file.isEmpty()) dlg->selectFile(file);
        // dlg is tested again after exec() because the dialog can be destroyed while its event
        // loop runs, and selectedFiles() must not be called then. Cancelling also gives an empty
        // string, which PickFile takes as "keep the text".
        if (dlg.exec() != QDialog::Accepted || !dlg || dlg->selectedFiles().isEmpty()) return QString();
        return dlg->selectedFiles().first();
    };
    ChooseFolder = [this](const QString& start) {
        QString path = start;
        // The kx:: is needed: inside the class the bare name means the member being assigned here,
        // and the function would call itself.
        return kx::ChooseFolder(path, this) ? path : QString();
    };
    OpenHelp = [](const QString& topic) { ShowHelpFile(HelpFilePath(ResolveLangDir()) + topic); };
    OpenSettings = [this] { ShowTeaserSettings(this); };

    // Watching one of the two radio buttons is enough. They share a parent and so exclude each
    // other, which means that a switch in either direction toggles rbUpcoming.
    connect(rbUpcoming, &QRadioButton::toggled, this, [this] { UpdateSourceControls(); });
    connect(chAutoHook, &QCheckBox::toggled, this, [this] { UpdateAutoHookControls(); });
    // The button is captured by value, since the loop variable is gone by the time of a click.
    // FileButtonClick uses the pointer to find the edit field.
    for (QPushButton* b : {btFStart, btFTrans, btFEnd, btFSrc})
        connect(b, &QPushButton::clicked, this, [this, b] { FileButtonClick(b); });
    connect(mSelectFolder, &QAction::triggered, this, [this] { SelectFolder(); });
    connect(mSelectPlaylist, &QAction::triggered, this, [this] { SelectPlaylist(); });
    connect(mSelectFile, &QAction::triggered, this, [this] { SelectFile(); });
    connect(save, &QAction::triggered, this, [this] { SavePreset(); });
    connect(btPreset, &QPushButton::clicked, this, [this] { PopupMenuBelow(btPreset, pmPreset); });
    connect(btHelp, &QPushButton::clicked, this, [this] {
        if (OpenHelp) OpenHelp(QStringLiteral("::/Teasers.htm"));
    });
    connect(btSettings, &QPushButton::clicked, this, [this] {
        if (OpenSettings) OpenSettings();
    });
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    rbUpcoming->installEventFilter(this);
    rbFolder->installEventFilter(this);

    // The first states were set before the signals were connected, so the dependent controls are
    // brought in line by hand once.
    UpdateSourceControls();
    UpdateAutoHookControls();
    BuildPresetMenus();
    resize(ScaleToDpi(430), sizeHint().height());
    if (owner) move(owner->geometry().center() - rect().center());
}

// Disabled and hidden controls are read too, so a folder typed in before switching to the upcoming
// tracks stays part of the text.
TTeaserValues TTeaserFrm::Values() const {
    TTeaserValues v;
    v.Start = edStart->text();
    v.Transition = edTransition->text();
    v.End = edEnd->text();
    v.ComingUpNext = rbUpcoming->isChecked();
    v.TracksAhead = uTracksAhead->value();
    v.TrackFolder = edTrackFolder->text();
    v.TrackCnt = uTrackCnt->value();
    v.Shuffle = chShuffle->isChecked();
    v.AutoHook = chAutoHook->isChecked();
    v.AutoHookLen = uAutoHookLen->value();
    return v;
}

void TTeaserFrm::SetValues(const TTeaserValues& v) {
    edStart->setText(v.Start);
    edTransition->setText(v.Transition);
    edEnd->setText(v.End);
    (v.ComingUpNext ? rbUpcoming : rbFolder)->setChecked(true);
    uTracksAhead->setValue(v.TracksAhead);
    edTrackFolder->setText(v.TrackFolder);
    uTrackCnt->setValue(v.TrackCnt);
    chShuffle->setChecked(v.Shuffle);
    chAutoHook->setChecked(v.AutoHook);
    uAutoHookLen->setValue(v.AutoHookLen);
    // toggled fires only on a real change. Calling both updates here keeps the dependent controls
    // right when the new state equals the old one.
    UpdateSourceControls();
    UpdateAutoHookControls();
}

QString TTeaserFrm::GetTeaserString() const {
    return Values().ItemText();
}

void TTeaserFrm::SetTeaserString(const QString& item) {
    // Begins with what the controls show now. When Load refuses the text, SetValues is not called
    // and the dialog keeps its contents.
    TTeaserValues v = Values();
    if (v.Load(item)) SetValues(v);
}

// The look-ahead number belongs to one source, the path and its button to the other. The shuffle
// box is hidden for a folder or playlist, not merely greyed, but Values still reads its state.
void TTeaserFrm::UpdateSourceControls() {
    const bool upcoming = rbUpcoming->isChecked();
    SetControlsEnabled({lbTracksAhead, uTracksAhead}, upcoming);
    SetControlsEnabled({edTrackFolder, btFSrc}, !upcoming);
    chShuffle->setVisible(upcoming);
}

void TTeaserFrm::UpdateAutoHookControls() {
    // A greyed length keeps its number, and ItemText writes it with a minus sign, so it is there
    // again when the box is ticked later.
    SetControlsEnabled({lbDuration, uAutoHookLen, lbSec}, chAutoHook->isChecked());
}

bool TTeaserFrm::eventFilter(QObject* watched, QEvent* event) {
    // The two radio buttons reach each other with the arrow keys, though
    // other controls lie between them.
    if (event->type() == QEvent::KeyPress && (watched == rbUpcoming || watched == rbFolder)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Only the way from the first button to the second and back is handled; other arrow keys
        // go on to the normal handling. The call moves the focus, and returning true keeps the key
        // from the button itself.
        if (watched == rbUpcoming && (key == Qt::Key_Right || key == Qt::Key_Down)) {
            rbFolder->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (watched == rbFolder && (key == Qt::Key_Left || key == Qt::Key_Up)) {
            rbUpcoming->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TTeaserFrm::showEvent(QShowEvent* event) {
    ApplySystemDialogFont(this);
    TranslateWindow(this, QStringLiteral("Teaser.Captions"));
    // Made at the first show and then kept; a filter that was set beforehand is left alone.
    if (AudioFilter.isEmpty()) AudioFilter = TAudioInit::GetDialogFilter(PlayableExtensions());
    // Presets may have been added or removed in the folder since the constructor ran, so the menus
    // are read again at each show.
    BuildPresetMenus();
    QDialog::showEvent(event);
}

// ---------------------------------------------------------------- presets

void TTeaserFrm::BuildPresetMenus() {
    // clear() deletes the actions a menu owns, and their connections go with them, so repeated
    // rebuilds do not pile up handlers.
    mLoad->clear();
    mDelete->clear();
    const QStringList names = Presets.Names();
    for (const QString& name : names) {
        // "&" would be taken as an accelerator mark: doubled, it shows as itself.
        QString caption = name;
        caption.replace(u'&', QStringLiteral("&&"));
        QAction* load = mLoad->addAction(caption);
        // The caption can differ from the name: "Rock & Pop" has the caption "Rock && Pop". The
        // true name travels as data, and the handlers capture it by value because the list ends
        // with this function.
        load->setData(name);
        connect(load, &QAction::triggered, this, [this, name] { LoadPreset(name); });
        QAction* del = mDelete->addAction(caption);
        del->setData(name);
        connect(del, &QAction::triggered, this, [this, name] { DeletePreset(name); });
    }
    // Without presets each submenu gets one disabled entry, so it opens with an explanation and
    // offers nothing to click.
    if (names.isEmpty())
        for (QMenu* m : {mLoad, mDelete})
            m->addAction(QLatin1String(kNoPresets))->setEnabled(false);
}

void TTeaserFrm::LoadPreset(const QString& name) {
    QString item, error;
    if (!Presets.Load(name, item, error) && ShowError) ShowError(error);
    // Runs after a failure too. The item is empty then, and SetTeaserString leaves the controls as
    // they are.
    SetTeaserString(item);
}

void TTeaserFrm::SavePreset() {
    QString name;
    if (!AskPresetName || !AskPresetName(name)) return;
    QString error;
    if (!Presets.Save(name, GetTeaserString(), error) && ShowError)
        ShowError(QStringLiteral("Unable to save preset: ") + error);
    // Done whether or not the save worked, so the menus show what the folder really holds.
    BuildPresetMenus();
}

void TTeaserFrm::DeletePreset(const QString& name) {
    QString error;
    if (!Presets.Delete(name, error) && ShowError) ShowError(QStringLiteral("Unable to delete preset"));
    // Kept as the last step: the rebuild frees the menu action that led here, so nothing belonging
    // to that action may be used after it.
    BuildPresetMenus();
}

// ---------------------------------------------------------------- "..." buttons

void TTeaserFrm::FileButtonClick(QPushButton* button) {
    // The file menu is shared by four buttons and its actions do not know which one opened it, so
    // the target field is noted here first. Any button other than the first three means the track
    // folder, which a new "..." button would have to take into account.
    CurEdit = button == btFStart   ? edStart
              : button == btFTrans ? edTransition
              : button == btFEnd   ? edEnd
                                   : edTrackFolder;
    // The hook source is a folder or a playlist, never one file.
    mSelectFile->setVisible(button != btFSrc);
    // Comes last, so that the target field and the visible entries are settled before the user can
    // choose one.
    PopupMenuBelow(button, pmFile);
}

void TTeaserFrm::SelectFolder() {
    if (!CurEdit || !ChooseFolder) return;
    const QString chosen = ChooseFolder(CurEdit->text());
    // An empty answer means the chooser was cancelled, and the field keeps its text.
    if (!chosen.isEmpty()) CurEdit->setText(chosen);
}

void TTeaserFrm::PickFile(bool playlist) {
    if (!CurEdit || !ChooseFile) return;
    // With "/m/a.mp3" in the field, the audio chooser opens in /m with a.mp3 selected, while the
    // playlist chooser opens in /m with nothing selected.
    const QString text = CurEdit->text();
    const QFileInfo info(text);
    const QString folder = text.isEmpty() ? QString() : info.absolutePath();
    // The name is preselected when it is of the kind the dialog offers.
    const QString file = IsM3UFile(text) == playlist ? info.fileName() : QString();
    // For audio files the filter kept by showEvent is used; if the dialog has not been shown yet
    // and none is set, it is made on the spot.
    QString filter = kPlaylistFilter;
    if (!playlist)
        filter = AudioFilter.isEmpty() ? TAudioInit::GetDialogFilter(PlayableExtensions()) : AudioFilter;
    const QString chosen = ChooseFile(folder, file, filter);
    if (!chosen.isEmpty()) CurEdit->setText(chosen);
}

void TTeaserFrm::SelectPlaylist() {
    PickFile(true);
}

void TTeaserFrm::SelectFile() {
    PickFile(false);
}

// ---------------------------------------------------------------- entry

bool ShowTeaserEditor(QString& text, QString& title, const QString& initial, int flags,
                      const QString& initialTitle, QWidget* owner) {
    (void)initialTitle; // a teaser row's title is the player's teaser caption
    // Both results are emptied before initial is read, and initial is a reference, so a caller
    // must not pass the same string for it and for text or title. After Cancel both results are
    // empty.
    text.clear();
    title.clear();
    TModalDialog<TTeaserFrm> d(owner);
    // The lowest bit of flags hides the settings button; the other bits are not looked at here.
    if (flags & 1) d->btSettings->hide();
    QString start = initial;
    // Without a text to edit, the last accepted one is offered. If that is empty or refused by the
    // parser, the dialog simply keeps its default values.
    if (start.isEmpty() && SettingsModuleReady()) start = Profile().TeaserLast();
    d->SetTeaserString(start);
    if (d.exec() != QDialog::Accepted) return false;
    text = d->GetTeaserString();
    // Reached only after OK, so a cancelled edit does not replace the remembered text. Reading and
    // writing the profile both wait for the settings to be ready; without them the editor still
    // works but remembers nothing.
    if (SettingsModuleReady()) Profile().TeaserLast = text;
    return true;
}

} // namespace kx
