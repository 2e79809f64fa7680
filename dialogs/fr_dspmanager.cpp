/*
 * Shows a DSP chain as a checked list and turns clicks into calls on the chain, then rebuilds or
 * recolours the list from what the chain holds. A row's index in the list is the item's index in
 * the chain, so the rows must stay flat and in chain order. FFilling marks the frame's own changes
 * to the list, which would otherwise come back as user clicks. Adding opens a second dialog with a
 * list of available effects, and from there a third sets the plug-in folder. Both get the frame's
 * Exec or Ask handlers passed down, so replacing these on the frame reaches the nested dialogs
 * too.
 */
#include "dialogs/fr_dspmanager.h"

#include "audio/ov_dspmanager.h"
#include "audio/ov_plugins.h"
#include "dialogs/frm_eqdsp.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_wraprow.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kx {

namespace {

// A push button as wide as its caption (whatever language gives it), not
// the style's usual least width, so that a row of them fits a narrow panel.
class TCaptionButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Text width plus 18 pixels, at least 28: a caption 40 pixels wide gives 58, one of 5 pixels
    // gives 28 rather than 23. The minimum hint is the same, so a layout does not squeeze the
    // button below its caption.
    QSize sizeHint() const override {
        QSize s = QPushButton::sizeHint();
        s.setWidth(std::max(fontMetrics().horizontalAdvance(text()) + 18, 28));
        return s;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The hint is also the accessible name, because captions such as "+" and "-" tell a screen reader
// user little.
QPushButton* Btn(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new TCaptionButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    return b;
}

// True for OK; closing the box in another way counts as Cancel.
bool AskBox(QWidget* parent, const QString& text, const QString& caption) {
    return QMessageBox::warning(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

} // namespace

// ---------------------------------------------------------------- frame

TDSPManagerFr::TDSPManagerFr(QWidget* owner) : QWidget(owner) {
    // The handlers set at the end of this constructor are defaults that the owner may replace
    // later. The chain reaches the user through them: messages, the parent window for parameters,
    // and the windows of built-in effects.
    setObjectName(QStringLiteral("DSPManagerFr"));
    setProperty("kxFrame", true);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    lDSP = new QTreeWidget(this);
    lDSP->setObjectName(QStringLiteral("lDSP"));
    lDSP->setColumnCount(2);
    lDSP->setHeaderHidden(true);
    lDSP->setRootIsDecorated(false);
    lDSP->setSelectionBehavior(QAbstractItemView::SelectRows);
    lDSP->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lDSP->header()->setStretchLastSection(true);
    lDSP->setColumnWidth(0, 25);
    top->addWidget(lDSP);
    // The buttons as wide as their captions, in one row where the panel is
    // wide enough and in more where it is not (the FX page of a narrow left
    // panel): each caption shows whole.
    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("pnDSPButtons"));
    auto* row = new TKxWrapRow(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    btDSPAdd = Btn(buttons, "btDSPAdd", QStringLiteral("+"), QStringLiteral("Add"));
    btDSPRemove = Btn(buttons, "btDSPRemove", QStringLiteral("-"), QStringLiteral("Remove"));
    btDSPUp = Btn(buttons, "btDSPUp", QStringLiteral("Up"), QStringLiteral("Move up"));
    btDSPDown = Btn(buttons, "btDSPDown", QStringLiteral("Down"), QStringLiteral("Move down"));
    btDSPConfig = Btn(buttons, "btDSPConfig", QStringLiteral("Configure"), QStringLiteral("Configure"));
    for (QPushButton* b : {btDSPAdd, btDSPRemove, btDSPUp, btDSPDown, btDSPConfig})
        row->addWidget(b);
    top->addWidget(buttons);
    connect(btDSPAdd, &QPushButton::clicked, this, &TDSPManagerFr::AddClick);
    connect(btDSPRemove, &QPushButton::clicked, this, &TDSPManagerFr::RemoveClick);
    connect(btDSPUp, &QPushButton::clicked, this, [this] { MoveClick(-1); });
    connect(btDSPDown, &QPushButton::clicked, this, [this] { MoveClick(+1); });
    connect(btDSPConfig, &QPushButton::clicked, this, &TDSPManagerFr::ConfigClick);
    // The signal's item and column are dropped; ConfigClick works on the selected row, which the
    // double click has just set.
    connect(lDSP, &QTreeWidget::itemDoubleClicked, this, [this] { ConfigClick(); });
    connect(lDSP, &QTreeWidget::itemChanged, this, &TDSPManagerFr::ItemChanged);
    Exec = [](QDialog& d) { return d.exec(); };
    Ask = [this](const QString& text, const QString& caption) { return AskBox(this, text, caption); };
    Chain.Message = [this](const QString& text, const QString& caption) {
        QMessageBox::information(this, caption, text);
    };
    Chain.ParamParent = window();
    // The built-in effects' single windows.
    Chain.ShowBuiltIn = [](TDSPItemC& item) {
        // Anything that is not the equalizer goes to the compressor window, so a further built-in
        // kind needs its own branch here and in CloseBuiltIn.
        if (item.IntDSPKind() == dspEqualizer)
            ShowEqualizerWindow(item);
        else
            ShowCompressorWindow(item);
    };
    Chain.CloseBuiltIn = [](const TDSPItemC& item) {
        if (item.IntDSPKind() == dspEqualizer)
            CloseEqualizerWindow();
        else
            CloseCompressorWindow();
    };
}

// The chain gets the list first, since FillList reads the rows back from it. When the chain has no
// list, the tree is just emptied.
void TDSPManagerFr::SetDSPList(TDSPItemsC* list) {
    Chain.SetDSPList(list);
    FillList();
}

// Called before an action so that the chain works on the host's current channel, which may have
// changed since the last one.
void TDSPManagerFr::Sync() {
    if (ChannelSource) Chain.WorkChannel = ChannelSource();
}

void TDSPManagerFr::FillList() {
    Sync();
    // Setting the check state of a row already in the tree emits itemChanged. Without the flag,
    // filling the list would switch the chain's items through ItemChanged.
    FFilling = true;
    lDSP->clear();
    if (TDSPItemsC* list = Chain.DSPList())
        for (const TDSPItemC& item : *list) {
            auto* row = new QTreeWidgetItem(lDSP, {QString(), item.DispName()});
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(0, item.State() == psActive ? Qt::Checked : Qt::Unchecked);
        }
    FFilling = false;
    Repaint();
}

// Asks the chain about every row, not just the changed one, and gives rows that are not grey an
// empty brush, which restores the default text colour. Setting a colour emits itemChanged as well,
// hence the flag; its former value is put back so that a caller that had raised it stays covered.
void TDSPManagerFr::Repaint() {
    const bool was = FFilling;
    FFilling = true;
    for (int i = 0; i < lDSP->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lDSP->topLevelItem(i);
        row->setForeground(1, Chain.Grey(i) ? QBrush(Qt::gray) : QBrush());
    }
    FFilling = was;
}

// A row can be current without being selected, and then the answer is -1, as for an empty list.
// The remove, move and configure handlers pass -1 on unfiltered, so the chain's methods have to
// accept it.
int TDSPManagerFr::Selected() const {
    QTreeWidgetItem* row = lDSP->currentItem();
    return row && row->isSelected() ? lDSP->indexOfTopLevelItem(row) : -1;
}

// Column 0 holds the check box; changes to the name column are ignored. The box already shows the
// new state when this runs, so a refusal by the chain has to be undone on screen.
void TDSPManagerFr::ItemChanged(QTreeWidgetItem* row, int column) {
    if (FFilling || column != 0) return;
    Sync();
    const int i = lDSP->indexOfTopLevelItem(row);
    const bool on = row->checkState(0) == Qt::Checked;
    if (!Chain.SetChecked(i, on)) {
        // The flag keeps this correction from re-entering the handler and asking the chain a
        // second time.
        FFilling = true;
        row->setCheckState(0, Qt::Unchecked);
        FFilling = false;
    }
    Repaint();
}

void TDSPManagerFr::AddClick() {
    // When a callback is set and answers false, nothing is opened and the chain stays as it is.
    if (Chain.UACCallback && !Chain.UACCallback()) return;
    TDSPListFrm dlg(this);
    dlg.Ask = Ask;
    dlg.Exec = Exec;
    if (Exec(dlg) != QDialog::Accepted) return;
    // The entry points into the dialog's own item list, so it must be handed to the chain while
    // dlg still exists.
    const TDSPItemC* entry = dlg.SelectedDSP();
    if (!entry) return;
    const int row = Chain.Add(*entry);
    FillList();
    // FillList has cleared the selection with the old rows, so the new row is selected again by
    // its index. A negative index means there is no row to select.
    if (row >= 0) lDSP->setCurrentItem(lDSP->topLevelItem(row));
}

void TDSPManagerFr::RemoveClick() {
    Sync();
    // The list is rebuilt only if the chain reports a removal; otherwise rows and selection stay.
    if (Chain.Remove(Selected())) FillList();
}

// delta is -1 for up and +1 for down. The chain returns the item's new index, or a negative number
// when it did not move. Selecting that index after the rebuild lets the user press the button
// repeatedly to carry one item along.
void TDSPManagerFr::MoveClick(int delta) {
    Sync();
    const int j = Chain.Move(Selected(), delta);
    if (j < 0) return;
    FillList();
    lDSP->setCurrentItem(lDSP->topLevelItem(j));
}

void TDSPManagerFr::ConfigClick() {
    Sync();
    Chain.Configure(Selected());
}

// ---------------------------------------------------------------- effect list

TDSPListFrm::TDSPListFrm(QWidget* owner) : QDialog(owner) {
    // Builds the controls, installs the default handlers, and only then sets the check boxes from
    // the settings and loads the list.
    setObjectName(QStringLiteral("DSPListFrm"));
    setWindowTitle(QStringLiteral("DSP"));
    auto* top = new QVBoxLayout(this);
    lvDSP = new QListWidget(this);
    lvDSP->setObjectName(QStringLiteral("lvDSP"));
    top->addWidget(lvDSP);
    chWinamp = new QCheckBox(QStringLiteral("DSP plug-ins (LADSPA)"), this);
    chWinamp->setObjectName(QStringLiteral("chWinamp"));
    chVST = new QCheckBox(QStringLiteral("VST plug-ins (LV2)"), this);
    chVST->setObjectName(QStringLiteral("chVST"));
    top->addWidget(chWinamp);
    top->addWidget(chVST);
    auto* row = new QHBoxLayout;
    btFolders = new QPushButton(QStringLiteral("Plugin folders..."), this);
    btFolders->setObjectName(QStringLiteral("btFolders"));
    row->addWidget(btFolders);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btOK"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    row->addWidget(box);
    top->addLayout(row);
    connect(lvDSP, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // The switches use clicked, not toggled: clicked comes from the user alone, so setChecked in
    // this constructor or in SwitchClicked does not run the handler again.
    connect(chWinamp, &QCheckBox::clicked, this, [this] { SwitchClicked(chWinamp); });
    connect(chVST, &QCheckBox::clicked, this, [this] { SwitchClicked(chVST); });
    Ask = [this](const QString& text, const QString& caption) { return AskBox(this, text, caption); };
    Exec = [](QDialog& d) { return d.exec(); };
    connect(btFolders, &QPushButton::clicked, this, [this] {
        TSystemIniBase& s = DSPSystemSettings();
        // The setting is compared before and after the folder dialog, so pressing OK without a
        // change leaves the running plug-ins alone.
        const QString before = s.VSTFolder().join(u'\n').trimmed();
        TPluginFoldersFrm folders(this);
        folders.Ask = Ask;
        if (Exec(folders) != QDialog::Accepted) return;
        if (s.VSTFolder().join(u'\n').trimmed().compare(before, Qt::CaseInsensitive) == 0) return;
        // The plug-ins of the old folder go; those of the new one come.
        const bool on = s.AllowVstPlugins();
        s.AllowVstPlugins = false;
        EnumVSTPlugins();
        // The user's own switch is back before LoadList enumerates again, so a kind that was off
        // stays off.
        s.AllowVstPlugins = on;
        LoadList();
    });
    TranslateWindow(this, QStringLiteral("DSPAdd.Captions"));
    PrepareDialog(this);
    const TSystemIniBase& s = DSPSystemSettings();
    chWinamp->setChecked(s.AllowWinampPlugins());
    chVST->setChecked(s.AllowVstPlugins());
    LoadList();
}

TDSPListFrm::~TDSPListFrm() = default;

// Enumerates both plug-in kinds first, then takes a fresh list of effects. Replacing FItems makes
// earlier pointers from SelectedDSP invalid. Rows are added in list order and must not be sorted,
// as SelectedDSP uses the row number as the index into FItems.
void TDSPListFrm::LoadList() {
    EnumWinampDSPPlugins();
    EnumVSTPlugins();
    FItems = GetAvailableDSPItems();
    lvDSP->clear();
    for (const TDSPItemC& item : *FItems)
        lvDSP->addItem(item.DispName());
}

// Gives null unless the dialog was closed with OK or a double click on a row. The pointer belongs
// to the dialog and is valid until the next LoadList or the dialog's end.
const TDSPItemC* TDSPListFrm::SelectedDSP() const {
    const int row = lvDSP->currentRow();
    if (!FItems || row < 0 || row >= FItems->Count() || result() != QDialog::Accepted) return nullptr;
    return &(*FItems)[row];
}

void TDSPListFrm::SwitchClicked(QCheckBox* box) {
    TSystemIniBase& s = DSPSystemSettings();
    const bool vst = box == chVST;
    // The box has already changed when this runs, so unchecked means the user is switching the
    // kind off. Only that direction asks; on a refusal the box is ticked again and the setting has
    // not been touched.
    if (!box->isChecked()) {
        const bool sure = vst ? Ask(QStringLiteral("All VST plugins will be stopped. Are you sure?"),
                                    QStringLiteral("Turn off VST plugins"))
                              : Ask(QStringLiteral("All Winamp DSP plugins will be stopped. Are you sure?"),
                                    QStringLiteral("Turn off Winamp plugins"));
        if (!sure) {
            box->setChecked(true);
            return;
        }
    }
    if (vst)
        s.AllowVstPlugins = box->isChecked();
    else
        s.AllowWinampPlugins = box->isChecked();
    LoadList(); // a kind switched off is unloaded (its running items stop)
}

// ---------------------------------------------------------------- plug-in folders

TPluginFoldersFrm::TPluginFoldersFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("PluginFoldersFrm"));
    setWindowTitle(QStringLiteral("Plugin Location"));
    auto* form = new QFormLayout(this);
    // Makes one labelled line and stores its three widgets in the members passed by reference, so
    // both calls must come before those members are used below.
    auto row = [&](const QString& label, QLineEdit*& edit, QPushButton*& browse, QPushButton*& open,
                   const char* e, const char* b, const char* o) {
        auto* line = new QHBoxLayout;
        edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(e));
        browse = new QPushButton(QStringLiteral("..."), this);
        browse->setObjectName(QLatin1String(b));
        open = new QPushButton(QStringLiteral("open folder"), this);
        open->setObjectName(QLatin1String(o));
        line->addWidget(edit, 1);
        line->addWidget(browse);
        line->addWidget(open);
        form->addRow(label, line);
    };
    row(QStringLiteral("DSP (LADSPA):"), edDSPFolder, btDSPBrowse, btDSPOpen, "edDSPFolder", "btDSPBrowse",
        "btDSPOpen");
    row(QStringLiteral("VST (LV2):"), edVSTFolder, btVSTBrowse, btVSTOpen, "edVSTFolder", "btVSTBrowse",
        "btVSTOpen");
    // The LADSPA folder is shown for information: its field cannot be edited and its browse button
    // is off, though the folder can still be opened.
    edDSPFolder->setReadOnly(true);
    btDSPBrowse->setEnabled(false);
    edDSPFolder->setText(GetPluginFolder());
    edVSTFolder->setText(DSPSystemSettings().VSTFolder().join(u'\n').trimmed());
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btOK"));
    // accept is virtual, so this connection reaches the override below, which saves the folder
    // before closing.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(box);
    Ask = [this](const QString& text, const QString& caption) {
        return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    OpenFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    connect(btVSTBrowse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getExistingDirectory(this, QString(), edVSTFolder->text());
        // A cancelled folder choice returns an empty string and must not wipe the field.
        if (!f.isEmpty()) edVSTFolder->setText(f);
    });
    connect(btDSPOpen, &QPushButton::clicked, this, [this] { OpenFolder(edDSPFolder->text()); });
    connect(btVSTOpen, &QPushButton::clicked, this, &TPluginFoldersFrm::OpenVSTFolder);
    TranslateWindow(this, QStringLiteral("PluginFolders.Captions"));
    PrepareDialog(this);
}

// Works on the text in the field, which need not have been saved yet. An empty field does nothing.
void TPluginFoldersFrm::OpenVSTFolder() {
    const QString folder = edVSTFolder->text().trimmed();
    if (folder.isEmpty()) return;
    // A missing folder is made by the operator's own account: plug-in
    // folders need no administrator.
    if (!QDir(folder).exists() && Ask(QStringLiteral("Directory does not exist, create?"),
                                      QStringLiteral("Create directory")))
        QDir().mkpath(folder);
    OpenFolder(folder);
}

// Stores the folder with a closing slash, so "/opt/lv2" becomes "/opt/lv2/", while an empty field
// stays empty. The setting is a string list, and it is replaced here by a list of one entry.
// Cancel does not pass through here and leaves the setting unchanged.
void TPluginFoldersFrm::accept() {
    QString folder = edVSTFolder->text().trimmed();
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    DSPSystemSettings().VSTFolder = QStringList{folder};
    QDialog::accept();
}

} // namespace kx
