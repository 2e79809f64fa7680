/*
 * Lets an administrator edit the accounts held by FLogic, one at a time, in a panel beside the
 * user list. FLogic remembers which account is being edited; Display copies that account into the
 * widgets and StoreEdited copies the widgets back. Edits therefore have to be stored before the
 * selection moves, the list is refilled for a new account, or OK is processed. FillList changes
 * the list with its signals blocked and then sets the selection and the panel itself.
 */
#include "foundation/frm_uacmanage.h"
#include "toolkit/kx_modal.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kx {

namespace {

// One right's check box: its object name and visible text. The row number is also the bit number
// in the permission mask, so row 3 ("chEvents") stands for mask value 8, and moving a row would
// tie its caption to another right.
struct TPermBox {
    const char* Name;
    const char* Caption;
};
// In the order of the rights.
const TPermBox kPermBoxes[kUACPermCount] = {
    {"chAdmin", "Administrator (full access)"},
    {"chClose", "Close program"},
    {"chSettings", "Change Settings"},
    {"chEvents", "Modify scheduled events"},
    {"chRunNow", "Use the Run Now button"},
    {"chProfile", "Profile save/load"},
    {"chPlayback", "Playback control"},
    {"chDSP", "Change DSP settings"},
    {"chMoveUI", "Modify UI layout"},
    {"chAddDelTabs", "Add, rename, delete tabs"},
    {"chPlaylistLayout", "Modify playlist layout"},
    {"chEditPlaylist", "Edit playlist"},
    {"chListsmith", "Listsmith"},
    {"chSpotplanner", "Spotplanner"},
    {"chMusicLibrary", "Base"},
    {"chChangeLogo", "Change Logo Image"},
    {"chEditCartWall", "Edit cart wall"},
};

} // namespace

TUACManageFrm::TUACManageFrm(TUAC& uac, QWidget* parent) : QDialog(parent), FLogic(uac) {
    setObjectName(QStringLiteral("UACManage"));
    setWindowTitle(QStringLiteral("Users"));
    lUsers = new QListWidget(this);
    lUsers->setObjectName(QStringLiteral("lUsers"));
    BitBtn8 = new QPushButton(QStringLiteral("Add"), this);
    BitBtn8->setObjectName(QStringLiteral("BitBtn8"));
    BitBtn9 = new QPushButton(QStringLiteral("Delete"), this);
    BitBtn9->setObjectName(QStringLiteral("BitBtn9"));

    auto* group = new QGroupBox(QStringLiteral("Account settings"), this);
    lbNoUser = new QLabel(QStringLiteral("No user selected"), group);
    Panel1 = new QWidget(group);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    edUser = new QLineEdit(Panel1);
    edUser->setObjectName(QStringLiteral("edUser"));
    edPass = new QLineEdit(Panel1);
    edPass->setObjectName(QStringLiteral("edPass"));
    edPass->setEchoMode(QLineEdit::Password);
    chDefault = new QCheckBox(QStringLiteral("Default user"), Panel1);
    chDefault->setObjectName(QStringLiteral("chDefault"));
    // Created without a parent because the scroll area takes ownership in setWidget.
    auto* rights = new QWidget;
    auto* rightsLayout = new QVBoxLayout(rights);
    for (int i = 0; i < kUACPermCount; ++i) {
        PermBoxes[size_t(i)] = new QCheckBox(QString::fromUtf8(kPermBoxes[i].Caption), rights);
        PermBoxes[size_t(i)]->setObjectName(QString::fromUtf8(kPermBoxes[i].Name));
        rightsLayout->addWidget(PermBoxes[size_t(i)]);
    }
    auto* scroll = new QScrollArea(Panel1);
    scroll->setWidget(rights);
    scroll->setWidgetResizable(true);
    // Every permission shows whole: the list is as wide as its longest
    // caption and as tall as all of them, as far as the screen allows (it
    // scrolls then, never cutting a caption sideways).
    {
        const int frame = 2 * scroll->frameWidth();
        const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
        const QSize want = rights->sizeHint();
        const QScreen* screen = QGuiApplication::primaryScreen();
        // At most two thirds of the usable screen height: with 900 pixels available the list gets
        // no minimum above 600. With no screen to ask, the full wanted height is used.
        const int room = screen ? screen->availableGeometry().height() * 2 / 3 : want.height();
        // The scroll bar's width is reserved even when no bar shows, so one that appears later
        // does not cover the captions.
        scroll->setMinimumSize(want.width() + frame + bar, std::min(want.height() + frame, room));
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Username:"), edUser);
    form->addRow(QStringLiteral("Password:"), edPass);
    form->addRow(QString(), chDefault);
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->addLayout(form);
    panelLayout->addWidget(new QLabel(QStringLiteral("Permissions"), Panel1));
    panelLayout->addWidget(scroll);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(lbNoUser);
    groupLayout->addWidget(Panel1);

    chRequireLogin = new QCheckBox(QStringLiteral("Users must login to use Orvalis"), this);
    chRequireLogin->setObjectName(QStringLiteral("chRequireLogin"));
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("?"), this);
    Button2->setObjectName(QStringLiteral("Button2"));

    auto* left = new QVBoxLayout;
    left->addWidget(lUsers);
    auto* addDel = new QHBoxLayout;
    addDel->addWidget(BitBtn8);
    addDel->addWidget(BitBtn9);
    left->addLayout(addDel);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(group, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(chRequireLogin);
    bottom->addStretch();
    bottom->addWidget(Button2);
    bottom->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);

    connect(lUsers, &QListWidget::currentRowChanged, this, &TUACManageFrm::RowSelected);
    connect(BitBtn8, &QPushButton::clicked, this, &TUACManageFrm::AddClick);
    connect(BitBtn9, &QPushButton::clicked, this, &TUACManageFrm::DeleteClick);
    connect(Button1, &QPushButton::clicked, this, &TUACManageFrm::OkClick);
    connect(Button2, &QPushButton::clicked, this, [this] {
        if (Prompts.ShowHelp) Prompts.ShowHelp(QStringLiteral("::/user_account_management.htm"));
    });
    // Uses clicked, which setChecked does not emit, so Display can fill the boxes without running
    // AdminClicked and overriding the enabled states it takes from the view.
    connect(PermBoxes[ucAdmin], &QCheckBox::clicked, this, &TUACManageFrm::AdminClicked);
    connect(chRequireLogin, &QCheckBox::toggled, this, [this](bool on) { FLogic.SetRequireLogin(on); });

    {
        // Without the block, loading the stored value would fire toggled and write it straight
        // back through SetRequireLogin.
        const QSignalBlocker block(chRequireLogin);
        chRequireLogin->setChecked(FLogic.RequireLogin());
    }
    FillList(-1);
}

// Rebuilds the list and selects selectRow, or nothing for -1. Signals are blocked because clear()
// and setCurrentRow() would otherwise call RowSelected, which stores the panel's old contents into
// the account FLogic still has selected. Select and Display are called here in its place. Nothing
// typed is stored, so a caller that wants to keep it calls StoreEdited first.
void TUACManageFrm::FillList(int selectRow) {
    const QSignalBlocker block(lUsers);
    lUsers->clear();
    lUsers->addItems(FLogic.UserNames());
    lUsers->setCurrentRow(selectRow);
    FLogic.Select(selectRow);
    Display(selectRow);
}

void TUACManageFrm::RowSelected(int row) {
    // Must come before Select: StoreEdited takes its target from FLogic, and after Select the old
    // user's name and rights would land in the newly chosen account.
    StoreEdited();
    FLogic.Select(row);
    Display(row);
}

void TUACManageFrm::Display(int row) {
    const bool shown = row >= 0;
    Panel1->setVisible(shown);
    lbNoUser->setVisible(!shown);
    if (!shown) return;
    const TUACUserView v = FLogic.View(row);
    edUser->setText(v.Name);
    // The stored password is never put in the field; the placeholder only tells whether there is
    // one.
    edPass->clear();
    edPass->setReadOnly(!v.PasswordEditable);
    edPass->setPlaceholderText(v.HasPassword ? QStringLiteral("(unchanged)")
                                             : QStringLiteral("(no password)"));
    chDefault->setChecked(v.DefaultUser);
    for (int i = 0; i < kUACPermCount; ++i) {
        // Box i shows bit i of the mask: for i = 2 the tested value is 4.
        PermBoxes[size_t(i)]->setChecked(v.Perms & (TUACPerms(1) << i));
        PermBoxes[size_t(i)]->setEnabled(i == ucAdmin ? v.AdminBoxEnabled : v.RightBoxesEnabled);
    }
}

// Starts at 1 to leave the administrator box itself usable. The other boxes are only greyed or
// freed; their ticks stay, so unticking administrator brings back the earlier choice.
void TUACManageFrm::AdminClicked(bool checked) {
    for (int i = 1; i < kUACPermCount; ++i)
        PermBoxes[size_t(i)]->setEnabled(!checked);
}

void TUACManageFrm::StoreEdited() {
    const int row = FLogic.EditIdx();
    // No account is being edited, so the hidden panel holds leftovers that must not be stored.
    if (row < 0) return;
    TUACUserEdit edit;
    edit.Name = edUser->text();
    edit.NewPassword = edPass->text();
    edit.DefaultUser = chDefault->isChecked();
    // Greyed boxes count as well when ticked, so rights under an administrator account are passed
    // on with the rest.
    for (int i = 0; i < kUACPermCount; ++i)
        if (PermBoxes[size_t(i)]->isChecked()) edit.Perms |= TUACPerms(1) << i;
    FLogic.Store(edit);
    // The typed password has been handed over; left in the field, it would be submitted again at
    // the next store.
    edPass->clear();
    // Keeps the list in step with a changed name without refilling it. item() gives null for a row
    // the list does not have.
    if (QListWidgetItem* item = lUsers->item(row)) item->setText(edit.Name);
}

void TUACManageFrm::AddClick() {
    // FillList reloads the panel for the new account, so edits to the previous one have to be
    // stored first.
    StoreEdited();
    FillList(FLogic.Add());
}

void TUACManageFrm::DeleteClick() {
    const int row = lUsers->currentRow();
    // A non-empty text is the reason the account cannot be deleted, and it is checked before the
    // question is asked.
    const QString refusal = FLogic.DeleteRefusal(row);
    if (!refusal.isEmpty()) {
        if (Prompts.ShowError) Prompts.ShowError(this, refusal, QStringLiteral("Delete User"));
        return;
    }
    const QString question = FLogic.Lang(31, QStringLiteral("Are you sure?"));
    // With no Confirm callback the answer counts as No, so nothing is deleted unasked.
    if (!Prompts.Confirm || !Prompts.Confirm(this, question, QStringLiteral("Delete User"))) return;
    // The panel is not stored first, since its contents belong to the deleted account. Afterwards
    // no user is selected.
    if (FLogic.Delete(row)) FillList(-1);
}

void TUACManageFrm::OkClick() {
    // The account on display has not been stored yet, as that otherwise happens only on a row
    // change or an add.
    StoreEdited();
    FLogic.Ok();
    accept();
}

void ShowUserManager(QWidget* parent) {
    // Checked here as well as at the menu: only an administrator manages users.
    if (!UAC().HasPerm(ucAdmin, true)) return;
    TModalDialog<TUACManageFrm> dialog(UAC(), parent);
    dialog.exec();
}

} // namespace kx
