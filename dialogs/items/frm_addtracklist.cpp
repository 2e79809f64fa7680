/*
 * Builds and runs the form that turns a playlist file or folder plus a play order into one item
 * string. UpdateState derives the dependent controls from the radio buttons and the source text;
 * it runs from widget signals, at the end of the constructor and from Load. OKClick and, in event
 * mode, CreateEventClick put their result in _res and then accept. The two Query functions set the
 * mode or the callback before exec() and copy _res out while the form still exists.
 */
#include "dialogs/items/frm_addtracklist.h"

#include "dialogs/items/frm_repeat.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_tokens.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

namespace kx {

namespace {
// Returns the same pointer with its own type, so a widget can be made, named and stored in one
// expression.
template <class W> W* Named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace

TfrmAddTrackList::TfrmAddTrackList(QWidget* owner)
    : QDialog(owner), Choosers(TItemDialogChoosers::Defaults(this)) {
    setObjectName(QStringLiteral("frmAddTrackList"));
    setWindowTitle(QStringLiteral("Add Track List"));
    auto* info = Named(new QLabel(QStringLiteral("A list of tracks is added to the program's playlist. Every time the "
                                                 "track list is launched, one track is played from it (either "
                                                 "randomly or in order)."),
                                  this),
                       "Label2");
    info->setWordWrap(true);
    edSource = Named(new QLineEdit(this), "edSource");
    edSource->setMinimumWidth(380);
    btSelectPlaylist = Named(new QPushButton(QStringLiteral("Select playlist..."), this), "btSelectPlaylist");
    btSelectFolder = Named(new QPushButton(QStringLiteral("Select folder..."), this), "btSelectFolder");
    gbSelection = Named(new QGroupBox(QStringLiteral("Track selection"), this), "gbSelection");
    rbRandom = Named(new QRadioButton(QStringLiteral("Random"), gbSelection), "rbRandom");
    rbInOrder = Named(new QRadioButton(QStringLiteral("In order"), gbSelection), "rbInOrder");
    rbSeries = Named(new QRadioButton(QStringLiteral("Series"), gbSelection), "rbSeries");
    // Checked before any signal is connected, so UpdateState can't run while some of the widgets
    // are still unset pointers. The three buttons share gbSelection as parent, which makes them
    // mutually exclusive.
    rbRandom->setChecked(true);
    auto* sel = new QVBoxLayout(gbSelection);
    sel->addWidget(rbRandom);
    sel->addWidget(rbInOrder);
    sel->addWidget(rbSeries);
    gbSettings = Named(new QGroupBox(QStringLiteral("Settings"), this), "gbSettings");
    cbRecurse = Named(new QCheckBox(QStringLiteral("Recurse subfolders"), gbSettings), "cbRecurse");
    cbIgnoreRepeat =
        Named(new QCheckBox(QStringLiteral("Ignore repeat protection rules"), gbSettings), "cbIgnoreRepeat");
    auto* set = new QVBoxLayout(gbSettings);
    set->addWidget(cbRecurse);
    set->addWidget(cbIgnoreRepeat);
    btRepeat = Named(new QPushButton(QStringLiteral("Repeat protection..."), gbSettings), "btRepeat");
    set->addWidget(btRepeat);
    btHelp = Named(new QPushButton(QStringLiteral("?"), this), "btHelp");
    btCreateEvent = Named(new QPushButton(QStringLiteral("Create event..."), this), "btCreateEvent");
    btCreateEvent->hide();

    auto* layout = new QVBoxLayout(this);
    // The window follows the layout's size hint, so it grows or shrinks by itself when UpdateState
    // shows or hides btCreateEvent.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(info);
    layout->addWidget(Named(new QLabel(QStringLiteral("Playlist/folder:"), this), "Label1"));
    auto* src = new QHBoxLayout;
    src->addWidget(edSource, 1);
    src->addWidget(btSelectPlaylist);
    src->addWidget(btSelectFolder);
    layout->addLayout(src);
    auto* groups = new QHBoxLayout;
    groups->addWidget(gbSelection);
    groups->addWidget(gbSettings, 1);
    layout->addLayout(groups);
    // Sets btOK and btCancel, so the connects that use them have to come after this call.
    QHBoxLayout* buttons = OkCancelRow(this, btOK, btCancel);
    buttons->insertWidget(0, btHelp);
    buttons->insertWidget(1, btCreateEvent);
    layout->addLayout(buttons);

    // A change of order toggles two radio buttons, one off and one on, so UpdateState runs twice;
    // that does no harm, as it works from the current state alone. cbIgnoreRepeat is left out
    // because no other control depends on it.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{rbRandom, rbInOrder, rbSeries, cbRecurse})
        connect(b, &QAbstractButton::toggled, this, &TfrmAddTrackList::UpdateState);
    connect(edSource, &QLineEdit::textChanged, this, &TfrmAddTrackList::UpdateState);
    connect(btOK, &QPushButton::clicked, this, &TfrmAddTrackList::OKClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btCreateEvent, &QPushButton::clicked, this, &TfrmAddTrackList::CreateEventClick);
    connect(btHelp, &QPushButton::clicked, this, [this] {
        if (Choosers.ShowHelp) Choosers.ShowHelp(QStringLiteral("::/using_track_list.htm"));
    });
    connect(btSelectPlaylist, &QPushButton::clicked, this, [this] {
        if (!Choosers.OpenFile) return;
        const QString f = Choosers.OpenFile(QStringLiteral("M3U Playlist (*.m3u *.m3u8)"));
        if (!f.isEmpty()) edSource->setText(f);
    });
    // The field's text goes in as the folder and is replaced only when the chooser returns true,
    // so cancelling keeps what was typed.
    connect(btSelectFolder, &QPushButton::clicked, this, [this] {
        QString folder = edSource->text();
        if (Choosers.ChooseFolder && Choosers.ChooseFolder(folder)) edSource->setText(folder);
    });
    // The click handler looks up ShowRepeat at each click, so a function assigned after
    // construction takes effect.
    ShowRepeat = [this] { ShowTrackListRepeatDialog(this); };
    connect(btRepeat, &QPushButton::clicked, this, [this] {
        if (ShowRepeat) ShowRepeat();
    });
    UpdateState();
    adjustSize();
    // Needs the final size, so it follows UpdateState, which may change what is visible, and
    // adjustSize.
    if (owner) move(owner->geometry().center() - rect().center());
}

// An empty item leaves the constructor's defaults in place. The order button is set after
// cbIgnoreRepeat on purpose: choosing Series fires UpdateState, which ticks the box whatever the
// item's own flag says.
void TfrmAddTrackList::Load(const QString& item) {
    if (item.isEmpty()) return;
    edSource->setText(StripTrackListOptions(item));
    const TTrackListChoice c = TTrackListChoice::FromItem(item);
    cbRecurse->setChecked(c.Recurse);
    cbIgnoreRepeat->setChecked(c.IgnoreRepeat);
    (c.Order == TTrackListChoice::Series ? rbSeries : c.Order == TTrackListChoice::InOrder ? rbInOrder : rbRandom)
        ->setChecked(true);
    // The signals above fire only when a value really changes, so this call settles the dependent
    // controls in any case.
    UpdateState();
}

// Reads the widgets afresh on each call. A disabled cbIgnoreRepeat still reports its tick, so a
// series gives IgnoreRepeat = true here without a special case.
TTrackListChoice TfrmAddTrackList::Choice() const {
    TTrackListChoice c;
    c.Order = rbSeries->isChecked()    ? TTrackListChoice::Series
              : rbRandom->isChecked() ? TTrackListChoice::Random
                                      : TTrackListChoice::InOrder;
    c.Recurse = cbRecurse->isChecked();
    c.IgnoreRepeat = cbIgnoreRepeat->isChecked();
    return c;
}

void TfrmAddTrackList::UpdateState() {
    const bool series = rbSeries->isChecked();
    // Leaving Series enables the box again but keeps it ticked; the value from before is not
    // remembered.
    if (series) cbIgnoreRepeat->setChecked(true);
    cbIgnoreRepeat->setEnabled(!series);
    btCreateEvent->setVisible(series && !edSource->text().isEmpty());
}

// A refused OK leaves the form open with its input and _res untouched. The source is tested
// without line breaks, so a text made of nothing else counts as empty.
void TfrmAddTrackList::OKClick() {
    if (RemoveLineBreaks(edSource->text()).isEmpty()) {
        if (Choosers.ShowError) Choosers.ShowError(QStringLiteral("Please select playlist/folder."));
        return;
    }
    _res = TrackListItemText(edSource->text(), Choice().Flags());
    accept();
}

// Has no check of its own for an empty source, because UpdateState shows the button only for a
// series with one. In event mode the command becomes the result and the form closes as if by OK;
// otherwise it goes to CreateEvent, if one is set.
void TfrmAddTrackList::CreateEventClick() {
    const QString command = SeriesEventText(edSource->text(), Choice().Flags());
    if (EventRes) {
        _res = command;
        accept();
        return;
    }
    if (CreateEvent) CreateEvent(command);
}

// Captions are translated before the base class handles the event, so the English texts from the
// constructor serve as defaults.
void TfrmAddTrackList::showEvent(QShowEvent* e) {
    TranslateWindow(this, QStringLiteral("TrackList.Captions"));
    PrepareDialog(this);
    QDialog::showEvent(e);
}

// text is cleared first, so it is empty after a cancel. For the same reason current must not be
// the same QString object as text: it would be empty before Load reads it.
bool QueryTrackListItem(QString& text, const QString& current, QWidget* owner,
                        std::function<void(const QString&)> createEvent) {
    text.clear();
    TModalDialog<TfrmAddTrackList> d(owner);
    d->CreateEvent = std::move(createEvent);
    d->Load(current);
    if (d.exec() != QDialog::Accepted) return false;
    text = d->_res;
    return true;
}

// Starts from the constructor's defaults, as no item is loaded. Both OK and "Create event..." end
// in true, so the caller can tell them apart only by the text.
bool QueryTrackListEvent(QString& text, QWidget* owner) {
    text.clear();
    TModalDialog<TfrmAddTrackList> d(owner);
    d->EventRes = true;
    if (d.exec() != QDialog::Accepted) return false;
    text = d->_res;
    return true;
}

} // namespace kx
