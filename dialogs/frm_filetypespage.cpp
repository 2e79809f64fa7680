/*
 * Edits the file types of the profile being set up: a list on the left and the fields of the
 * selected type on the right. TFileTypesLogic maps list rows to profile entries, leaving out the
 * first kFirstShown, and turns an entry into a record of fields and back. Selecting a row fills
 * the controls from such a record, and an edit gathers all controls into a record that is stored
 * at once. FLoading and the host's InitFinished keep values set by code from being stored as
 * edits. CheckPage refuses the page while a shown type has a blank identifier.
 */
#include "dialogs/frm_filetypespage.h"

#include "dialogs/ov_pagecolors.h"
#include "audio/audio_init.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_translate.h"
#include "toolkit/TBar.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_settings.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtCore/QFileInfo>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kx {

// ---------------------------------------------------------------- logic

TFileTypesArray& TFileTypesLogic::Types() const {
    return *FProfile.FileTypes;
}

// Row 0 is the entry at kFirstShown. The row is not checked here: Store and Delete test theirs
// first, while Fields and the colour methods rely on the caller.
TPlFileType& TFileTypesLogic::Type(int row) const {
    return Types().GetItem(row + kFirstShown);
}

// A list shorter than kFirstShown would give a negative number, so it counts as no rows.
int TFileTypesLogic::RowCount() const {
    return std::max(0, Types().Count() - kFirstShown);
}

QStringList TFileTypesLogic::Rows() const {
    QStringList out;
    for (int r = 0; r < RowCount(); ++r) out << Type(r).Name();
    return out;
}

TColor TFileTypesLogic::DefaultColor() const {
    return FProfile.MainFont->Color();
}

TColor TFileTypesLogic::DefaultBackColor() const {
    return FProfile.PlaylistBg();
}

// clNone means that the type has no colour of its own; it then follows the main font's colour,
// also when that changes later.
TColor TFileTypesLogic::RowColor(int row) const {
    const TColor c = Type(row).Color();
    return c == clNone ? DefaultColor() : c;
}

TColor TFileTypesLogic::RowBackColor(int row) const {
    const TColor c = Type(row).BackColor();
    return c == clNone ? DefaultBackColor() : c;
}

// The colours are resolved here, so the page works with real colours and does not meet clNone;
// Store turns them back.
TFileTypeFields TFileTypesLogic::Fields(int row) const {
    const TPlFileType& t = Type(row);
    TFileTypeFields f;
    f.Name = t.Name();
    f.Id = t.Id();
    // The page's combo box has two entries, so a stored 5 becomes 1 and a negative number 0.
    f.IdentSearch = std::clamp(t.IdentSearch(), 0, 1);
    f.Folder = t.FileTypeFolders();
    f.Color = RowColor(row);
    f.BackColor = RowBackColor(row);
    f.AmpDb = t.Amp();
    f.DoNotSendTitle = t.DoNotSendTitle();
    f.IncludeInReport = t.IncludeInReport();
    f.CustomTitleFormat = t.CustomTitleFormat();
    f.TitleFormat = t.CustomTitleFormatStr();
    f.VoiceTrack = t.VoiceTrack();
    f.UseBed = t.UseBed();
    f.BedFilename = t.BedFilename();
    f.BedLevelDb = t.BedLevel();
    f.SkipAfterScheduled = t.SkipAfterScheduled();
    f.SkipTwoOrMore = t.SkipTwoOrMore();
    return f;
}

// A row outside the list is ignored. Otherwise the whole record is written, so the caller must
// fill every field, not just the changed one.
void TFileTypesLogic::Store(int row, const TFileTypeFields& f) {
    if (row < 0 || row >= RowCount()) return;
    TPlFileType& t = Type(row);
    t.Name = f.Name;
    t.Id = f.Id;
    t.IdentSearch = std::clamp(f.IdentSearch, 0, 1);
    t.FileTypeFolders = f.Folder;
    // A colour equal to the default is stored as clNone, so the type goes on following the
    // profile. Picking the default colour by hand therefore counts as having none.
    t.Color = SameColor(f.Color, DefaultColor()) ? clNone : f.Color;
    t.BackColor = SameColor(f.BackColor, DefaultBackColor()) ? clNone : f.BackColor;
    // The fraction is cut before the limits apply: 3.9 gives 3, -3.9 gives -3 and 25 gives 20.
    t.Amp = std::clamp(int(std::trunc(f.AmpDb)), -20, 20);
    t.DoNotSendTitle = f.DoNotSendTitle;
    t.IncludeInReport = f.IncludeInReport;
    t.CustomTitleFormat = f.CustomTitleFormat;
    t.CustomTitleFormatStr = f.TitleFormat;
    t.VoiceTrack = f.VoiceTrack;
    t.UseBed = f.UseBed;
    t.BedFilename = f.BedFilename;
    // Unlike the amplification this is rounded to the nearest, halves away from zero: 2.5 gives 3
    // and -2.5 gives -3.
    t.BedLevel = std::clamp(int(std::lround(f.BedLevelDb)), -30, 30);
    t.SkipAfterScheduled = f.SkipAfterScheduled;
    t.SkipTwoOrMore = f.SkipTwoOrMore;
}

// The number is the count after adding, with the entries not shown included. If the list then
// holds 6, the type is "Type 6" with the identifier ":FType06"; from 100 on the identifier simply
// grows longer. The result is the last row, where the new entry is expected.
int TFileTypesLogic::Add() {
    TPlFileType& t = Types().Add();
    const int n = Types().Count();
    t.Name = QString::asprintf("Type %d", n);
    t.Id = QString::asprintf(":FType%.2d", n);
    return RowCount() - 1;
}

void TFileTypesLogic::Delete(int row) {
    if (row < 0 || row >= RowCount()) return;
    Types().Delete(row + kFirstShown);
}

// An identifier of spaces alone counts as blank. The result is the first such row, or -1 when
// there is none.
int TFileTypesLogic::BlankIdRow() const {
    for (int r = 0; r < RowCount(); ++r)
        if (Type(r).Id().trimmed().isEmpty()) return r;
    return -1;
}

// ---------------------------------------------------------------- page

namespace {
template <class W> W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
} // namespace

TFileTypesPageFr::TFileTypesPageFr(ISettingsPageHost& host, QWidget* parent)
    : TSettingsPageFr(host, parent), FLogic(host.EditedProfile()) {
    setObjectName(QStringLiteral("t01_FileType"));
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    ListView1 = Named(new QListWidget(this), "ListView1");
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    left->addWidget(ListView1, 1);
    auto* buttons = new QHBoxLayout;
    BitBtn8 = Named(new QToolButton(this), "BitBtn8");
    BitBtn8->setText(QStringLiteral("+"));
    BitBtn8->setToolTip(QStringLiteral("Add"));
    BitBtn9 = Named(new QToolButton(this), "BitBtn9");
    BitBtn9->setText(QStringLiteral("-"));
    BitBtn9->setToolTip(QStringLiteral("Delete"));
    buttons->addWidget(BitBtn8);
    buttons->addWidget(BitBtn9);
    buttons->addStretch(1);
    left->addLayout(buttons);
    top->addLayout(left, 2);

    auto* group = new QGroupBox(this);
    gbFileTypes = Named(group, "gbFileTypes");
    top->addWidget(group, 5);
    auto* g = new QGridLayout(group);
    // The next free grid row. The last widget placed in a row raises it, so a new row can be put
    // in between without renumbering the others.
    int r = 0;
    const auto label = [&](const char* name, const QString& text) { return Named(new QLabel(text, group), name); };
    Label30 = label("Label30", QStringLiteral("Name:"));
    ed_Name = Named(new QLineEdit(group), "ed_Name");
    g->addWidget(Label30, r, 0);
    g->addWidget(ed_Name, r++, 1, 1, 2);
    Label1 = label("Label1", QStringLiteral("Identifier:"));
    ed_ID = Named(new QLineEdit(group), "ed_ID");
    g->addWidget(Label1, r, 0);
    g->addWidget(ed_ID, r++, 1, 1, 2);
    Label3 = label("Label3", QStringLiteral("Search identifier in:"));
    cbIdentSearch = Named(new QComboBox(group), "cbIdentSearch");
    cbIdentSearch->addItems({QStringLiteral("Artist, Title and Track Type tag"), QStringLiteral("Track Type tag only")});
    g->addWidget(Label3, r, 0);
    g->addWidget(cbIdentSearch, r++, 1, 1, 2);
    lbFileTypeFolder = label("lbFileTypeFolder", QStringLiteral("Folder:"));
    edFileTypeFolder = Named(new QLineEdit(group), "edFileTypeFolder");
    btSelectFTFolder = Named(new QPushButton(QStringLiteral("..."), group), "btSelectFTFolder");
    g->addWidget(lbFileTypeFolder, r, 0);
    g->addWidget(edFileTypeFolder, r, 1);
    g->addWidget(btSelectFTFolder, r++, 2);
    Label2 = label("Label2", QStringLiteral("Colour:"));
    Panel1 = Named(new QLabel(QStringLiteral("Abcd"), group), "Panel1");
    Panel1->setAlignment(Qt::AlignCenter);
    // The preview's back colour is set through the palette, which a label fills in only with this
    // switched on.
    Panel1->setAutoFillBackground(true);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setMinimumHeight(24);
    // A label has no click signal, so eventFilter catches the mouse release and opens the colour
    // menu.
    Panel1->installEventFilter(this);
    Button8 = Named(new QPushButton(QStringLiteral("Reset"), group), "Button8");
    g->addWidget(Label2, r, 0);
    g->addWidget(Panel1, r, 1);
    g->addWidget(Button8, r++, 2);
    tb_adamp = Named(new TLBar(group), "tb_adamp");
    tb_adamp->SetCaption(QStringLiteral("Amp"));
    tb_adamp->SetPrec(0);
    tb_adamp->SetUnit(QStringLiteral("dB"));
    // These limits match the ones in Store, so a position of the bar is not cut down when it is
    // stored.
    tb_adamp->SetMinValue(-20);
    tb_adamp->SetMaxValue(20);
    tb_adamp->SetShowSign(true);
    tb_adamp->SetLabelSpacing(8);
    // the slider's caption and value labels sit left and right of it
    g->addWidget(tb_adamp, r++, 1);
    chDoNotSendTitle = Named(new QCheckBox(QStringLiteral("Do not send title to streaming servers"), group), "chDoNotSendTitle");
    chFileTypeReport = Named(new QCheckBox(QStringLiteral("Include in report"), group), "chFileTypeReport");
    chFTVoiceTrack = Named(new QCheckBox(QStringLiteral("Voice track"), group), "chFTVoiceTrack");
    for (QWidget* w : {static_cast<QWidget*>(chDoNotSendTitle), static_cast<QWidget*>(chFileTypeReport),
                       static_cast<QWidget*>(chFTVoiceTrack)})
        g->addWidget(w, r++, 0, 1, 3);
    lbFTBroadcastTitle = label("lbFTBroadcastTitle", QStringLiteral("Broadcast title:"));
    chFTCustomTitleFmt = Named(new QCheckBox(QStringLiteral("Custom title format"), group), "chFTCustomTitleFmt");
    edFTTitleFormat = Named(new QLineEdit(group), "edFTTitleFormat");
    g->addWidget(lbFTBroadcastTitle, r, 0);
    g->addWidget(chFTCustomTitleFmt, r, 1);
    g->addWidget(edFTTitleFormat, r++, 2);
    chUseFTBed = Named(new QCheckBox(QStringLiteral("Play bed under this track type"), group), "chUseFTBed");
    g->addWidget(chUseFTBed, r++, 0, 1, 3);
    edBedFilename = Named(new QLineEdit(group), "edBedFilename");
    btSelectFTBed = Named(new QPushButton(QStringLiteral("..."), group), "btSelectFTBed");
    g->addWidget(edBedFilename, r, 0, 1, 2);
    g->addWidget(btSelectFTBed, r++, 2);
    lb006 = label("lb006", QStringLiteral("Bed level:"));
    // Stays hidden; it only lends its text to the bar's caption below.
    lb006->hide();
    tbFTBedLevel = Named(new TLBar(group), "tbFTBedLevel");
    tbFTBedLevel->SetCaption(lb006->text());
    tbFTBedLevel->SetPrec(0);
    tbFTBedLevel->SetUnit(QStringLiteral("dB"));
    tbFTBedLevel->SetMinValue(-30);
    tbFTBedLevel->SetMaxValue(30);
    tbFTBedLevel->SetShowSign(true);
    tbFTBedLevel->SetLabelSpacing(8);
    g->addWidget(tbFTBedLevel, r++, 1);
    chFTSkipAfterEvent = Named(new QCheckBox(QStringLiteral("Skip after a scheduled event"), group), "chFTSkipAfterEvent");
    chFTSkipTwo = Named(new QCheckBox(QStringLiteral("Skip when two or more follow each other"), group), "chFTSkipTwo");
    g->addWidget(chFTSkipAfterEvent, r++, 0, 1, 3);
    g->addWidget(chFTSkipTwo, r++, 0, 1, 3);
    // The empty row after the last one takes the spare height, which keeps the controls together
    // at the top.
    g->setRowStretch(r, 1);

    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    QAction* font = PopupMenu1->addAction(QStringLiteral("Change font color..."));
    font->setObjectName(QStringLiteral("Changefontcolor1"));
    QAction* back = PopupMenu1->addAction(QStringLiteral("Change background color..."));
    back->setObjectName(QStringLiteral("Changebackcolor1"));
    connect(font, &QAction::triggered, this, [this] { ChangeFontColor(); });
    connect(back, &QAction::triggered, this, [this] { ChangeBackColor(); });

    // Changes its argument only after a valid choice; a cancelled dialog returns false and leaves
    // the colour as it was.
    PickColor = [this](TColor& c) {
        const QColor picked = QColorDialog::getColor(ToQColor(c), this);
        if (!picked.isValid()) return false;
        c = FromQColor(picked);
        return true;
    };
    PickFolder = [this](QString& folder) { return ChooseFolder(folder, this); };
    PickAudioFile = [this](const QString& start) {
        const QStringList files = ChooseOpenFiles(this, QString(), QFileInfo(start).absolutePath(),
                                                  TAudioInit::GetDialogFilter(PlayableExtensions()), false);
        // Without a chosen file this gives an empty string, on which SelectBed leaves the field
        // alone.
        return files.value(0);
    };

    connect(ListView1, &QListWidget::currentRowChanged, this, [this] { ShowSelectedFileType(); });
    connect(BitBtn8, &QToolButton::clicked, this, [this] { AddClick(); });
    connect(BitBtn9, &QToolButton::clicked, this, [this] { DeleteClick(); });
    connect(Button8, &QPushButton::clicked, this, [this] { ResetColors(); });
    connect(btSelectFTFolder, &QPushButton::clicked, this, [this] { SelectFolder(); });
    connect(btSelectFTBed, &QPushButton::clicked, this, [this] { SelectBed(); });
    // One handler serves all editors, because each store reads every control. Text and combo box
    // signals also come when code sets a value, which FLoading filters out. The check boxes use
    // clicked, which setChecked does not send.
    const auto store = [this] { StoreFileTypeEditor(); };
    for (QLineEdit* e : {ed_Name, ed_ID, edFTTitleFormat, edBedFilename, edFileTypeFolder})
        connect(e, &QLineEdit::textChanged, this, store);
    for (QCheckBox* c : {chFileTypeReport, chFTVoiceTrack, chDoNotSendTitle, chFTCustomTitleFmt, chUseFTBed,
                         chFTSkipAfterEvent, chFTSkipTwo})
        connect(c, &QCheckBox::clicked, this, store);
    connect(cbIdentSearch, &QComboBox::currentIndexChanged, this, store);
    tb_adamp->OnValueChange = store;
    tbFTBedLevel->OnValueChange = store;
}

// The widgets that are enabled only while a row is selected. A new editor control must be added
// here as well, or it stays usable without a row.
QList<QWidget*> TFileTypesPageFr::EditorControls() const {
    return {Label30,          Label1,          Label2,         lbFTBroadcastTitle, lb006,
            lbFileTypeFolder, Label3,          ed_Name,        ed_ID,              Panel1,
            tb_adamp,         chFileTypeReport, chFTVoiceTrack, chDoNotSendTitle,  chFTCustomTitleFmt,
            edFTTitleFormat,  chUseFTBed,      edBedFilename,  btSelectFTBed,      tbFTBedLevel,
            edFileTypeFolder, cbIdentSearch,   btSelectFTFolder, Button8,          chFTSkipAfterEvent,
            chFTSkipTwo};
}

void TFileTypesPageFr::LoadPage() {
    FillFileTypeList();
}

bool TFileTypesPageFr::CheckPage(QString& error) {
    const int bad = FLogic.BlankIdRow();
    if (bad < 0) return true;
    // The row is selected first, because that enables the editors; a disabled field could not take
    // the focus in the next step.
    SelectRow(bad);
    ed_ID->setFocus();
    error = LangStr(48);
    return false;
}

// Goes by the selection, not by the current row, since a list can have a current row with nothing
// selected. The result is -1 without a selection.
int TFileTypesPageFr::SelectedRow() const {
    const QList<QListWidgetItem*> sel = ListView1->selectedItems();
    return sel.isEmpty() ? -1 : ListView1->row(sel.first());
}

void TFileTypesPageFr::SelectRow(int row) {
    if (row < 0 || row >= ListView1->count()) {
        ListView1->setCurrentRow(-1);
        ListView1->clearSelection();
        // If the current row was -1 already, no signal comes, so the editors are emptied of their
        // row by hand.
        ShowSelectedFileType();
        return;
    }
    // The row is selected together with becoming current, so SelectedRow is right when the signal
    // of this call arrives. A row that is current already sends none, and the editors are not
    // filled again.
    ListView1->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

// List items and logic rows must match one to one here, because the item's index is used as the
// row.
void TFileTypesPageFr::RowsChanged() {
    for (int r = 0; r < ListView1->count(); ++r) {
        QListWidgetItem* it = ListView1->item(r);
        it->setForeground(ToQColor(FLogic.RowColor(r)));
        it->setBackground(ToQColor(FLogic.RowBackColor(r)));
    }
}

void TFileTypesPageFr::FillFileTypeList() {
    // Rebuilding would otherwise report passing selections. With signals blocked, the editors are
    // filled once, by the last call.
    const QSignalBlocker block(ListView1);
    ListView1->clear();
    ListView1->addItems(FLogic.Rows());
    QPalette pal = ListView1->palette();
    // Colours the area below the last row like a type without a back colour of its own.
    pal.setColor(QPalette::Base, ToQColor(FLogic.DefaultBackColor()));
    ListView1->setPalette(pal);
    RowsChanged();
    // An empty list selects nothing, and the call below then disables the editors.
    if (ListView1->count() > 0) ListView1->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    ShowSelectedFileType();
}

// The two fields are what StoreFileTypeEditor reads back; the palette is for display only. Nothing
// is stored here, so a caller that acts on a user's choice must store afterwards.
void TFileTypesPageFr::SetPreview(TColor color, TColor back) {
    FPreviewColor = color;
    FPreviewBack = back;
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::WindowText, ToQColor(color));
    pal.setColor(QPalette::Window, ToQColor(back));
    Panel1->setPalette(pal);
}

void TFileTypesPageFr::ShowSelectedFileType() {
    // Filling the name already sends a change signal. Without the flag, that would store the new
    // row with the former row's values in the controls not yet filled.
    FLoading = true;
    const int row = SelectedRow();
    for (QWidget* w : EditorControls()) w->setEnabled(row >= 0);
    if (row < 0) return; // stays loading until a row is filled
    const TFileTypeFields f = FLogic.Fields(row);
    ed_Name->setText(f.Name);
    ed_ID->setText(f.Id);
    cbIdentSearch->setCurrentIndex(f.IdentSearch);
    edFileTypeFolder->setText(f.Folder);
    SetPreview(f.Color, f.BackColor);
    tb_adamp->SetValue(float(f.AmpDb));
    tb_adamp->UpdateValueLabel(); // also when the position did not move
    chDoNotSendTitle->setChecked(f.DoNotSendTitle);
    chFileTypeReport->setChecked(f.IncludeInReport);
    chFTCustomTitleFmt->setChecked(f.CustomTitleFormat);
    edFTTitleFormat->setText(f.TitleFormat);
    chFTVoiceTrack->setChecked(f.VoiceTrack);
    chUseFTBed->setChecked(f.UseBed);
    edBedFilename->setText(f.BedFilename);
    tbFTBedLevel->SetValue(float(f.BedLevelDb));
    tbFTBedLevel->UpdateValueLabel();
    chFTSkipAfterEvent->setChecked(f.SkipAfterScheduled);
    chFTSkipTwo->setChecked(f.SkipTwoOrMore);
    FLoading = false;
}

void TFileTypesPageFr::StoreFileTypeEditor() {
    const int row = SelectedRow();
    // Nothing is stored while the list has the focus, which is why the colour commands move the
    // focus to the name field first. Before the host has finished loading, changes are not the
    // user's and are dropped too.
    if (FLoading || row < 0 || ListView1->hasFocus() || !Host().InitFinished()) return;
    TFileTypeFields f;
    f.Name = ed_Name->text();
    f.Id = ed_ID->text();
    f.IdentSearch = cbIdentSearch->currentIndex();
    f.Folder = edFileTypeFolder->text();
    f.Color = FPreviewColor;
    f.BackColor = FPreviewBack;
    f.AmpDb = tb_adamp->Value();
    f.DoNotSendTitle = chDoNotSendTitle->isChecked();
    f.IncludeInReport = chFileTypeReport->isChecked();
    f.CustomTitleFormat = chFTCustomTitleFmt->isChecked();
    f.TitleFormat = edFTTitleFormat->text();
    f.VoiceTrack = chFTVoiceTrack->isChecked();
    f.UseBed = chUseFTBed->isChecked();
    f.BedFilename = edBedFilename->text();
    f.BedLevelDb = tbFTBedLevel->Value();
    f.SkipAfterScheduled = chFTSkipAfterEvent->isChecked();
    f.SkipTwoOrMore = chFTSkipTwo->isChecked();
    FLogic.Store(row, f);
    // Updates are held back so that the new name and the colours appear in one repaint.
    ListView1->setUpdatesEnabled(false);
    ListView1->item(row)->setText(f.Name);
    RowsChanged();
    ListView1->setUpdatesEnabled(true);
}

// Both colours now equal the defaults, so Store writes clNone for them and the type follows the
// profile again.
void TFileTypesPageFr::ResetColors() {
    SetPreview(FLogic.DefaultColor(), FLogic.DefaultBackColor());
    StoreFileTypeEditor();
}

void TFileTypesPageFr::ChangeFontColor() {
    TColor c = FPreviewColor;
    if (PickColor(c)) SetPreview(c, FPreviewBack);
    // The focus must leave the list before storing, or StoreFileTypeEditor would return at once.
    // After a cancelled dialog the store runs too, but with the former colours.
    ed_Name->setFocus();
    StoreFileTypeEditor();
}

void TFileTypesPageFr::ChangeBackColor() {
    TColor c = FPreviewBack;
    // Only the back colour is replaced; the font colour is passed on as it stands, since
    // SetPreview sets both.
    if (PickColor(c)) SetPreview(FPreviewColor, c);
    ed_Name->setFocus();
    StoreFileTypeEditor();
}

// Refilling selects row 0 first, and SelectRow then moves on to the new type. If the new type is
// the only one, the refill has already selected it and filled the editors.
void TFileTypesPageFr::AddClick() {
    const int row = FLogic.Add();
    FillFileTypeList();
    SelectRow(row);
    ListView1->scrollToBottom();
}

// The type goes at once, without a question. It is removed from the profile and then from the list
// under the same row, so that both match again; afterwards no row is selected.
void TFileTypesPageFr::DeleteClick() {
    const int row = SelectedRow();
    if (row < 0) return;
    FLogic.Delete(row);
    // Taking the item out moves the current row, and its signal would load a neighbour into the
    // editors. They are updated once at the end instead.
    const QSignalBlocker block(ListView1);
    // takeItem hands the item over to the caller, who must delete it.
    delete ListView1->takeItem(row);
    ListView1->setCurrentRow(-1);
    ListView1->clearSelection();
    ShowSelectedFileType();
}

void TFileTypesPageFr::SelectFolder() {
    const int row = SelectedRow();
    // The same conditions as in StoreFileTypeEditor, so the folder dialog does not open when its
    // result would not be stored.
    if (FLoading || row < 0 || ListView1->hasFocus() || !Host().InitFinished()) return;
    QString folder = edFileTypeFolder->text();
    if (!PickFolder(folder)) return;
    edFileTypeFolder->setText(folder); // its change stores it
}

// The dialog starts from the folder of the present file. A new name is stored by the field's
// change signal, while an empty result, as after a cancel, keeps the old one.
void TFileTypesPageFr::SelectBed() {
    const QString file = PickAudioFile(edBedFilename->text());
    if (!file.isEmpty()) edBedFilename->setText(file);
}

// Any mouse button opens the menu, at the lower left corner of the preview. With no row selected
// the panel is disabled and the event goes to the base class. popup returns at once; the chosen
// action later runs ChangeFontColor or ChangeBackColor.
bool TFileTypesPageFr::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1 && event->type() == QEvent::MouseButtonRelease && Panel1->isEnabled()) {
        PopupMenu1->popup(Panel1->mapToGlobal(Panel1->rect().bottomLeft()));
        return true;
    }
    return TSettingsPageFr::eventFilter(watched, event);
}

} // namespace kx
