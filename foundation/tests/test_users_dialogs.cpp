/*
 * Drives the log-in dialog, the user manager and the progress window by filling in their widgets
 * and clicking their buttons, with no event loop running. The account dialogs work on a real
 * accounts object over an in-memory setting, so results are checked in the widgets and in the list
 * behind them. Prompts replace the message boxes, which would block a test, by a recorder with a
 * preset answer. The fixture has to be declared before a dialog and Prompts assigned before the
 * first click, because the dialog refers back to both.
 */
#include "foundation/frm_backupprogress.h"
#include "foundation/frm_uaclogin.h"
#include "foundation/frm_uacmanage.h"
#include "toolkit/kx_clock.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

namespace kx {
namespace {

// Accounts over an in-memory setting, with every message box recorded.
struct TDialogFixture {
    QString Stored;
    bool RequireLogin = false;
    // Counts requests to save the system settings, which are separate from writing the user list
    // into Stored.
    int Saves = 0;
    QStringList Messages;
    // Read at the moment a question is asked, so a test can change the answer between two clicks
    // on the same form.
    bool ConfirmAnswer = true;
    TVirtualClock Clock;
    // Refers to Clock, so it has to be declared below it.
    TScopedClock ClockScope{Clock};
    TUAC Uac;

    TDialogFixture() {
        TUACSettings s;
        s.ReadStoredList = [this] { return Stored; };
        s.WriteStoredList = [this](const QString& t) { Stored = t; };
        s.RequireLogin = [this] { return RequireLogin; };
        s.SetRequireLogin = [this](bool b) { RequireLogin = b; };
        s.SaveSystemSettings = [this] { ++Saves; };
        Uac.Settings() = s;
        Uac.HashIterations = 1000;
        // Comes last because it uses the callbacks set above. Tests therefore start with the
        // administrator at index 0, without a password.
        Uac.ReadUsers();
    }
    // Errors are recorded as "caption: text" and questions as "caption? text", so one list keeps
    // both the order and the kind of message. The functions capture the fixture, which has to
    // outlive the dialog they are given to.
    TUACPrompts Prompts() {
        TUACPrompts p;
        p.ShowError = [this](QWidget*, const QString& text, const QString& caption) {
            Messages << caption + ": " + text;
        };
        p.Confirm = [this](QWidget*, const QString& text, const QString& caption) {
            Messages << caption + "? " + text;
            return ConfirmAnswer;
        };
        return p;
    }
    // The new user goes to the end of the list. Add users before building a dialog that is meant
    // to show them.
    TUACUser& Add(const QString& name, const QString& password, TUACPerms perms) {
        TUACUser& u = Uac.Users().Add();
        u.Username = name;
        Uac.SetUserPassword(u, password);
        u.Permissions = perms;
        return u;
    }
};

TEST(UserDialogs, LoginFailsThenSucceeds) {
    TDialogFixture f;
    f.Uac.SetUserPassword(f.Uac.Users()[0], QStringLiteral("adm"));
    f.Add(QStringLiteral("Pres"), QStringLiteral("pw"), UACPermBit(ucPlayback));
    // Logged in before the dialog is built, because the dialog takes its first selection from the
    // current user.
    ASSERT_TRUE(f.Uac.Login(QStringLiteral("pres"), QStringLiteral("pw")));

    // With false the dialog insists on a log-in: it has no close button and ignores close(), even
    // though a user is logged in already.
    TUACLogin dialog(f.Uac, false);
    dialog.Prompts = f.Prompts();
    dialog.show();
    EXPECT_EQ(dialog.cbUser->count(), 2);
    EXPECT_EQ(dialog.cbUser->currentText(), QStringLiteral("Pres")) << "the logged-in user is selected";
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);

    dialog.cbUser->setCurrentIndex(0);
    // Differs from "adm" just in case and has to be refused. The failure empties the password
    // field and leaves Pres, index 1, logged in.
    dialog.edPass->setText(QStringLiteral("ADM"));
    dialog.btnLogin->click();
    EXPECT_EQ(f.Messages, QStringList{"UAC: Password is incorrect."});
    EXPECT_TRUE(dialog.edPass->text().isEmpty());
    EXPECT_EQ(f.Uac.CurrentIndex(), 1);
    dialog.close();
    EXPECT_TRUE(dialog.isVisible()) << "no closing before a log-in";

    dialog.edPass->setText(QStringLiteral("adm"));
    dialog.btnLogin->click();
    // The successful log-in closes the dialog by itself, the one way out when closing is refused.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(f.Uac.CurrentIndex(), 0);
}

TEST(UserDialogs, LoginDialogSaysWhenAttemptsAreSlowedDown) {
    TDialogFixture f;
    f.Uac.SetUserPassword(f.Uac.Users()[0], QStringLiteral("adm"));
    TUACLogin dialog(f.Uac, true);
    dialog.Prompts = f.Prompts();
    // The first kFreeFailures attempts fail with the wrong password, and the one after them is
    // refused because of the delay. The field is filled each time because a failure clears it. The
    // 1000 ms delay appears as "1 seconds".
    for (int i = 0; i < TUAC::kFreeFailures + 1; ++i) {
        dialog.edPass->setText(QStringLiteral("x"));
        dialog.btnLogin->click();
    }
    EXPECT_EQ(f.Messages.last(),
              QStringLiteral("UAC: Too many failed log-ins. Please try again in 1 seconds."));
    // Exactly the delay that was announced; the right password is then accepted without a new
    // dialog.
    f.Clock.Advance(1000);
    dialog.edPass->setText(QStringLiteral("adm"));
    dialog.btnLogin->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(UserDialogs, ManagerAddsEditsDeletesAndKeepsTheFirstAdministrator) {
    TDialogFixture f;
    TUACManageFrm form(f.Uac);
    form.Prompts = f.Prompts();
    // A child widget reports itself visible just while its window is shown, so the checks on
    // Panel1 need the form on screen.
    form.show();
    EXPECT_FALSE(form.Panel1->isVisible()) << "no user selected";
    EXPECT_EQ(form.findChild<QCheckBox*>(QStringLiteral("CheckBox3")), nullptr) << "no Show box";

    // The first user: administrator box disabled, other boxes disabled while admin.
    form.lUsers->setCurrentRow(0);
    EXPECT_TRUE(form.Panel1->isVisible());
    // PermBoxes is indexed by the permission itself, so the enum's values and the order of the
    // boxes have to match.
    EXPECT_FALSE(form.PermBoxes[ucAdmin]->isEnabled());
    EXPECT_TRUE(form.PermBoxes[ucAdmin]->isChecked());
    EXPECT_FALSE(form.PermBoxes[ucPlayback]->isEnabled());
    // Typed text stays in the field until the selection moves; the click on Add below is what
    // stores it.
    form.edPass->setText(QStringLiteral("newadmin"));

    // Add: "User2" with every right but administrator.
    form.BitBtn8->click();
    ASSERT_EQ(form.lUsers->count(), 2);
    EXPECT_EQ(form.lUsers->currentRow(), 1);
    EXPECT_EQ(form.edUser->text(), QStringLiteral("User2"));
    EXPECT_TRUE(form.edPass->text().isEmpty()) << "the admin's new password is not shown anywhere";
    EXPECT_TRUE(VerifyPassword(QStringLiteral("newadmin"), f.Uac.Users()[0].Password()));
    EXPECT_FALSE(form.PermBoxes[ucAdmin]->isChecked());
    EXPECT_TRUE(form.PermBoxes[ucCartWall]->isChecked());
    EXPECT_TRUE(form.PermBoxes[ucAdmin]->isEnabled());

    // Edit it and move on: the row is stored.
    form.edUser->setText(QStringLiteral("Presenter"));
    form.edPass->setText(QStringLiteral("mic"));
    form.chDefault->setChecked(true);
    form.PermBoxes[ucSettings]->setChecked(false);
    // Adding another user is the move that stores Presenter, and it leaves row 2 selected for the
    // checks on the default mark.
    form.BitBtn8->click(); // User3
    EXPECT_EQ(form.lUsers->item(1)->text(), QStringLiteral("Presenter"));
    // Taken after User3 was added, so the reference is not held while the list grows.
    const TUACUser& pres = f.Uac.Users()[1];
    EXPECT_EQ(pres.Username(), QStringLiteral("Presenter"));
    EXPECT_TRUE(pres.DefaultUser());
    EXPECT_FALSE(pres.Perms() & UACPermBit(ucSettings));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("mic"), pres.Password()));

    // Only one default user.
    form.chDefault->setChecked(true);
    form.lUsers->setCurrentRow(0);
    EXPECT_FALSE(f.Uac.Users()[1].DefaultUser());
    EXPECT_TRUE(f.Uac.Users()[2].DefaultUser());

    // The first user keeps its administrator right whatever the boxes say.
    form.PermBoxes[ucAdmin]->setChecked(false);
    form.lUsers->setCurrentRow(1);
    EXPECT_TRUE(f.Uac.Users()[0].Perms() & UACPermBit(ucAdmin));

    // Delete: refused for the first row, with no selection and for the logged-in user.
    ASSERT_TRUE(f.Uac.Login(QStringLiteral("presenter"), QStringLiteral("mic")));
    form.lUsers->setCurrentRow(0);
    form.BitBtn9->click();
    form.lUsers->setCurrentRow(1);
    form.BitBtn9->click();
    form.lUsers->setCurrentRow(-1);
    form.BitBtn9->click();
    EXPECT_EQ(f.Messages, (QStringList{"Delete User: Can not delete admin user.",
                                       "Delete User: Can not delete currently logged in user.",
                                       "Delete User: No user selected."}));
    f.Messages.clear();
    form.lUsers->setCurrentRow(2);
    // The question is asked but answered with no, so all three users stay. The second click asks
    // again and deletes row 2.
    f.ConfirmAnswer = false;
    form.BitBtn9->click();
    EXPECT_EQ(f.Uac.Users().Count(), 3);
    f.ConfirmAnswer = true;
    form.BitBtn9->click();
    EXPECT_EQ(f.Messages, (QStringList{"Delete User? Are you sure?", "Delete User? Are you sure?"}));
    EXPECT_EQ(f.Uac.Users().Count(), 2);
    EXPECT_EQ(form.lUsers->count(), 2);
    // After a deletion no row is selected, so the panel has no user to show and edits can't land
    // on a neighbouring one.
    EXPECT_FALSE(form.Panel1->isVisible());

    // RequireLogin at once; OK stores the list and saves the system settings.
    form.chRequireLogin->setChecked(true);
    EXPECT_TRUE(f.RequireLogin);
    form.Button1->click();
    EXPECT_EQ(f.Saves, 1);
    // A second accounts object that knows nothing but the stored text, as after a new start. Its
    // constructor has already read an empty setting, so ReadUsers has to run again once Stored is
    // filled.
    TDialogFixture reread;
    reread.Stored = f.Stored;
    reread.Uac.ReadUsers();
    ASSERT_EQ(reread.Uac.Users().Count(), 2);
    EXPECT_TRUE(reread.Uac.Login(QStringLiteral("Admin"), QStringLiteral("newadmin")));
    EXPECT_TRUE(reread.Uac.Login(QStringLiteral("Presenter"), QStringLiteral("mic")));
}

// Every permission's caption shows whole, and most of the list at once:
// the list is not a narrow strip that cuts its captions.
TEST(UserDialogs, ManagerShowsEveryPermissionWhole) {
    TDialogFixture f;
    TUACManageFrm form(f.Uac);
    form.show();
    form.lUsers->setCurrentRow(0);
    // Lets the pending layout work run; before that the boxes and the viewport may not have their
    // final sizes.
    QCoreApplication::processEvents();
    auto* scroll = form.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const QWidget* view = scroll->viewport();
    int shown = 0;
    for (QCheckBox* box : form.PermBoxes) {
        SCOPED_TRACE(box->text().toStdString());
        // The box's position is taken relative to the viewport, so it can be compared with the
        // visible part of the list.
        const QRect at(box->mapTo(view, QPoint(0, 0)), box->size());
        EXPECT_GE(at.width(), box->sizeHint().width()) << "the caption is cut";
        // QRect::right() is left plus width minus 1: in a view 200 wide, a box from 0 with width
        // 200 ends at 199, which still fits.
        EXPECT_LE(at.right(), view->width() - 1) << "the caption runs out of the list";
        // Adds 1 when the whole box lies inside the viewport and 0 when a part of it has to be
        // scrolled to.
        shown += view->rect().contains(at);
    }
    // Ten whole boxes are enough, and a list with fewer has to show all of them.
    EXPECT_GE(shown, std::min<int>(10, int(form.PermBoxes.size())));
}

TEST(UserDialogs, OnlyTheMainAdministratorChangesItsPassword) {
    TDialogFixture f;
    f.Uac.SetUserPassword(f.Uac.Users()[0], QStringLiteral("main"));
    // Has the administrator right but is not the first user, so the rule depends on the position
    // in the list and not on the right.
    f.Add(QStringLiteral("Second"), QStringLiteral("two"), UACPermBit(ucAdmin));
    ASSERT_TRUE(f.Uac.Login(QStringLiteral("second"), QStringLiteral("two")));
    TUACManageFrm form(f.Uac);
    form.Prompts = f.Prompts();
    form.lUsers->setCurrentRow(0);
    EXPECT_TRUE(form.edPass->isReadOnly());
    // Read-only stops typing but not setText, so the form itself has to leave the password alone
    // when row 0 is stored.
    form.edPass->setText(QStringLiteral("hijack")); // even if text got in
    form.lUsers->setCurrentRow(1);
    EXPECT_TRUE(VerifyPassword(QStringLiteral("main"), f.Uac.Users()[0].Password()));
    EXPECT_FALSE(form.edPass->isReadOnly());
}

TEST(UserDialogs, ProgressWindowClosesOnlyWhenReleased) {
    // The window deletes itself, and QPointer turns null when that happens, so the test can tell
    // without touching freed memory.
    QPointer<TBackupProgressFrm> form = ShowBackupProgress(true);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Settings backup and restore"));
    form->SetPosition(42);
    EXPECT_EQ(form->ProgressBar1->value(), 42);
    form->close();
    EXPECT_TRUE(form->isVisible());
    // Fills the bar but does not free the window; that takes Release.
    form->Done();
    EXPECT_EQ(form->ProgressBar1->value(), 100);
    form->Release();
    // A deferred deletion waits for an event loop, and none runs here, so the event is delivered
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << "frees itself";

    QPointer<TBackupProgressFrm> busy = ShowBackupProgress(false);
    // With minimum and maximum both 0, a Qt progress bar shows activity without a percentage.
    EXPECT_EQ(busy->ProgressBar1->maximum(), 0) << "busy bar";
    busy->Release();
}

} // namespace
} // namespace kx
