/*
 * Three modal forms that copy connection settings into line edits and back. Each Show function
 * makes the dialog, calls Load() before exec() and stores only when the dialog was accepted. The
 * two connection tests run on a detached worker with copies of the typed values and queue their
 * outcome to the main thread, where a Report callback shows it. Since a test can outlast its
 * dialog, nothing on the worker touches a widget, and error text passes through WithoutSecret()
 * first.
 */
#include "dialogs/frm_serversettings.h"

#include "broadcast/ov_notify.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "library/db_sqlite.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSpinBox>

#include <exception>

namespace kx {

// Blanks around the number are accepted: " 2121 " gives 2121. "0", "70000", "abc" and an empty
// text all give 21, so the caller needs no error path.
int FtpPortFromText(const QString& text) {
    bool ok = false;
    const int p = text.trimmed().toInt(&ok);
    return (ok && p >= 1 && p <= 65535) ? p : 21;
}

// Splits only at a single colon with a valid port after it: "db:3307" gives "db" and 3307. "db:0",
// ":3307" and "a::5" keep the whole text as the host, with port 3306; in the last one the part
// before the final colon holds another colon, so the number may belong to the host itself.
void SplitMySqlHost(const QString& text, QString& host, int& port) {
    host = text;
    port = 3306;
    const qsizetype colon = text.lastIndexOf(u':');
    bool numeric = false;
    const int p = colon > 0 ? text.mid(colon + 1).toInt(&numeric) : 0;
    if (numeric && p > 0 && p < 65536 && !text.left(colon).contains(u':')) {
        port = p;
        host.truncate(colon);
    }
}

QString WithoutSecret(QString text, const QString& secret) {
    // An empty secret has to be left out: replacing an empty string would put "***" around every
    // character of the text.
    if (!secret.isEmpty()) text.replace(secret, QStringLiteral("***"));
    return text;
}

namespace {

QLineEdit* Edit(QWidget* parent, const char* name, bool password = false) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (password) e->setEchoMode(QLineEdit::Password);
    e->setMinimumWidth(240);
    return e;
}

// Sets form, ok and cancel for the caller, whose pointers are uninitialised until then. The button
// row must stay the last item of the returned layout, because the e-mail and MySQL forms find it
// there to insert their Test button. SetFixedSize ties the window to its size hint, so the user
// cannot resize it.
QVBoxLayout* FormWithButtons(QDialog* d, QFormLayout*& form, QPushButton*& ok, QPushButton*& cancel) {
    auto* layout = new QVBoxLayout(d);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    form = new QFormLayout;
    layout->addLayout(form);
    layout->addLayout(OkCancelRow(d, ok, cancel));
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    return layout;
}

void Centre(QDialog* d, QWidget* owner) {
    // The size must be settled before the move, as the position is worked out from the dialog's
    // own centre.
    d->adjustSize();
    if (owner) d->move(owner->geometry().center() - d->rect().center());
}

// Shows a test's outcome: information or error box with the caption.
std::function<void(bool, const QString&)> BoxReporter(const QString& caption) {
    return [caption](bool ok, const QString& text) {
        // The parent is looked up when the report runs, not when it is made: the dialog that
        // started the test may be closed by then.
        QWidget* parent = QApplication::activeWindow();
        if (ok)
            QMessageBox::information(parent, caption, text);
        else
            QMessageBox::critical(parent, caption, text);
    };
}

} // namespace

// ---------------------------------------------------------------- FTP

TFTPSettingsFrm::TFTPSettingsFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FTPSettingsFrm"));
    setWindowTitle(QStringLiteral("FTP Settings"));
    QFormLayout* f;
    FormWithButtons(this, f, btOK, btCancel);
    edServer = Edit(this, "edServer");
    edPort = Edit(this, "edPort");
    // A plain text field accepts anything, so the port is checked only in Store(). This value and
    // the "/" below show until Load() overwrites them.
    edPort->setText(QStringLiteral("21"));
    edUser = Edit(this, "edUser");
    edPassword = Edit(this, "edPassword", true);
    edDir = Edit(this, "edDir");
    edDir->setText(QStringLiteral("/"));
    cbPasv = new QCheckBox(QStringLiteral("Passive Mode"), this);
    cbPasv->setObjectName(QStringLiteral("cbPasv"));
    f->addRow(QStringLiteral("Server"), edServer);
    f->addRow(QStringLiteral("Port"), edPort);
    f->addRow(QStringLiteral("User"), edUser);
    f->addRow(QStringLiteral("Password"), edPassword);
    f->addRow(QStringLiteral("Directory"), edDir);
    f->addRow(cbPasv);
    Centre(this, owner);
}

void TFTPSettingsFrm::Load(const TPlayerIni& ini) {
    edServer->setText(ini.sFTPServer());
    edPort->setText(QString::number(ini.iFTPPort()));
    edUser->setText(ini.sFTPUser());
    edPassword->setText(ini.sFTPPassword());
    edDir->setText(ini.sFTPDir());
    cbPasv->setChecked(ini.bFTPPasv());
}

void TFTPSettingsFrm::Store(TPlayerIni& ini) const {
    // Server and directory lose surrounding blanks, but user and password are stored exactly as
    // typed, because a blank can be part of them.
    ini.sFTPServer = edServer->text().trimmed();
    ini.iFTPPort = FtpPortFromText(edPort->text());
    ini.sFTPUser = edUser->text();
    ini.sFTPPassword = edPassword->text();
    ini.sFTPDir = edDir->text().trimmed();
    ini.bFTPPasv = cbPasv->isChecked();
}

void TFTPSettingsFrm::showEvent(QShowEvent* e) {
    TranslateForm(this, GetLangFileName(), QStringLiteral("Settings.Captions"), true, QStringLiteral("Caption"));
    PrepareDialog(this);
    QDialog::showEvent(e);
}

void ShowFTPSettings(QWidget* owner) {
    TModalDialog<TFTPSettingsFrm> d(owner);
    d->Load(PlayerIni());
    if (d.exec() == QDialog::Accepted) d->Store(PlayerIni());
}

// ---------------------------------------------------------------- e-mail

TEmailSettingsFrm::TEmailSettingsFrm(QWidget* owner) : QDialog(owner), Report(BoxReporter(QStringLiteral("Test"))) {
    setObjectName(QStringLiteral("EmailSettingsFrm"));
    setWindowTitle(QStringLiteral("SMTP settings"));
    QFormLayout* f;
    QVBoxLayout* layout = FormWithButtons(this, f, btOK, btCancel);
    edHost = Edit(this, "edHost");
    edUser = Edit(this, "edUser");
    edPassword = Edit(this, "edPassword", true);
    sePort = new QSpinBox(this);
    sePort->setObjectName(QStringLiteral("sePort"));
    sePort->setRange(1, 65535);
    sePort->setValue(25);
    cbTLS = new QCheckBox(QStringLiteral("Use SSL/TLS"), this);
    cbTLS->setObjectName(QStringLiteral("cbTLS"));
    edSubject = Edit(this, "edSubject");
    edFrom = Edit(this, "edFrom");
    f->addRow(QStringLiteral("Server"), edHost);
    f->addRow(QStringLiteral("Port"), sePort);
    f->addRow(cbTLS);
    f->addRow(QStringLiteral("Username"), edUser);
    f->addRow(QStringLiteral("Password"), edPassword);
    f->addRow(QStringLiteral("Message subject"), edSubject);
    f->addRow(QStringLiteral("From E-mail"), edFrom);
    btTest = new QPushButton(QStringLiteral("Test E-mail"), this);
    btTest->setObjectName(QStringLiteral("btTest"));
    // Takes the last layout item, which is the button row from FormWithButtons(), and puts Test at
    // its left. A row added to the outer layout after that call would make this cast pick the
    // wrong item.
    static_cast<QHBoxLayout*>(layout->itemAt(layout->count() - 1)->layout())->insertWidget(0, btTest);
    // Connected to clicked, not toggled, so that setChecked() in Load() cannot change the port: a
    // stored port 25 with TLS on is shown as it was stored.
    connect(cbTLS, &QCheckBox::clicked, this, &TEmailSettingsFrm::TLSClicked);
    connect(btTest, &QPushButton::clicked, this, &TEmailSettingsFrm::TestClick);
    // The prompt starts with the address passed in and changes it only on OK, so a cancelled
    // prompt leaves the caller's text alone.
    AskAddress = [this](QString& address) {
        bool ok = false;
        const QString a = QInputDialog::getText(this, QStringLiteral("Test Email"),
                                                QStringLiteral("Send test e-mail to:"), QLineEdit::Normal,
                                                address, &ok);
        if (ok) address = a;
        return ok;
    };
    Centre(this, owner);
}

void TEmailSettingsFrm::Load(const TPlayerIni& ini) {
    edHost->setText(ini.EmailHost());
    edUser->setText(ini.EmailUser());
    edPassword->setText(ini.EmailPassword());
    // Brings a stored value into the spin box's range: 0 becomes 1 and 70000 becomes 65535.
    sePort->setValue(std::clamp(int(ini.EmailPort()), 1, 65535));
    cbTLS->setChecked(ini.EmailUseTLS());
    edSubject->setText(ini.EmailSubject());
    edFrom->setText(ini.EmailFrom());
}

void TEmailSettingsFrm::StoreSettings(TPlayerIni& ini) const {
    // Makes the spin box take in text that is still being typed, so that value() below matches
    // what the field shows.
    sePort->interpretText();
    ini.EmailHost = edHost->text().trimmed();
    ini.EmailUser = edUser->text();
    ini.EmailPassword = edPassword->text();
    ini.EmailPort = sePort->value();
    ini.EmailUseTLS = cbTLS->isChecked();
    ini.EmailSubject = edSubject->text();
    ini.EmailFrom = edFrom->text().trimmed();
}

// Only the two default ports are swapped. A port such as 587 was chosen by hand and stays
// whichever way the box is clicked.
void TEmailSettingsFrm::TLSClicked(bool on) {
    if (on && sePort->value() == 25)
        sePort->setValue(465);
    else if (!on && sePort->value() == 465)
        sePort->setValue(25);
}

void TEmailSettingsFrm::TestClick() {
    QString address = TestMail;
    // Leaves before anything is stored, so a cancelled prompt changes neither the settings nor the
    // remembered address.
    if (!AskAddress || !AskAddress(address)) return;
    // Has to come before params.Init(), which gets no values from the dialog.
    StoreSettings(PlayerIni());
    TestMail = address;
    TEmailParams params;
    params.Init();
    // The worker owns copies of everything it uses: the dialog may close
    // before it ends, and nothing waits for it.
    RunDetached([address, params, report = Report] {
        bool ok = true;
        QString text = QStringLiteral("Email sent successfully!");
        try {
            SendEmail(address, QStringLiteral("Test E-mail"), params);
        } catch (const std::exception& e) {
            ok = false;
            // Both placeholders are filled by one arg() call, so a "%2" inside the address is not
            // taken for a placeholder. The password is removed from the server's text here, before
            // the text leaves the worker.
            text = QStringLiteral("Error sending email to \"%1\": %2")
                       .arg(address, WithoutSecret(QString::fromUtf8(e.what()), params.EmailPassword));
        }
        // Message boxes may be used on the main thread only, so the worker hands over the result
        // instead of showing it.
        QueueInMainThread([report, ok, text] {
            if (report) report(ok, text);
        });
    });
}

void TEmailSettingsFrm::showEvent(QShowEvent* e) {
    TranslateWindow(this, QStringLiteral("Email.Captions"));
    PrepareDialog(this);
    QDialog::showEvent(e);
}

void ShowEmailSettings(QWidget* owner) {
    TModalDialog<TEmailSettingsFrm> d(owner);
    d->Load(PlayerIni());
    if (d.exec() == QDialog::Accepted) d->StoreSettings(PlayerIni());
}

// ---------------------------------------------------------------- MySQL

TMySqlFrm::TMySqlFrm(QWidget* owner) : QDialog(owner), Report(BoxReporter(QStringLiteral("MySQL"))) {
    setObjectName(QStringLiteral("MySqlFrm"));
    setWindowTitle(QStringLiteral("MySQL"));
    QFormLayout* f;
    QVBoxLayout* layout = FormWithButtons(this, f, btOK, btCancel);
    edHost = Edit(this, "edHost");
    edUser = Edit(this, "edUser");
    edPass = Edit(this, "edPass", true);
    edDatabase = Edit(this, "edDatabase");
    f->addRow(QStringLiteral("Host"), edHost);
    f->addRow(QStringLiteral("Username"), edUser);
    f->addRow(QStringLiteral("Password"), edPass);
    f->addRow(QStringLiteral("Database name"), edDatabase);
    btTest = new QPushButton(QStringLiteral("Test"), this);
    btTest->setObjectName(QStringLiteral("btTest"));
    static_cast<QHBoxLayout*>(layout->itemAt(layout->count() - 1)->layout())->insertWidget(0, btTest);
    connect(btTest, &QPushButton::clicked, this, &TMySqlFrm::TestClick);
    Centre(this, owner);
}

void TMySqlFrm::Load(const TSystemIni& ini) {
    edHost->setText(ini.MySqlHost());
    edUser->setText(ini.MySqlUser());
    edPass->setText(ini.MySqlPass());
    edDatabase->setText(ini.MySqlDatabase());
}

void TMySqlFrm::Store(TSystemIni& ini) const {
    ini.MySqlHost = edHost->text().trimmed();
    ini.MySqlUser = edUser->text();
    ini.MySqlPass = edPass->text();
    ini.MySqlDatabase = edDatabase->text().trimmed();
}

bool TMySqlFrm::Testing() const {
    return FRunning > 0;
}

void TMySqlFrm::TestClick() {
    QString host;
    int port = 3306;
    // Everything the test needs is read from the fields here, on the main thread; the worker gets
    // copies. Unlike the e-mail test, this one stores nothing.
    SplitMySqlHost(edHost->text().trimmed(), host, port);
    const QString user = edUser->text(), pass = edPass->text(), db = edDatabase->text().trimmed();
    // Changed on the main thread only, here and in the queued result, so it needs no lock.
    ++FRunning;
    btTest->setEnabled(false);
    // The worker only carries this pointer along. It is tested and used in the queued part, on the
    // thread that destroys the dialog, so the dialog cannot vanish between the test and the use.
    const QPointer<TMySqlFrm> self(this);
    auto report = Report;
    // The connection's own connect and read time-outs bound the test.
    RunDetached([=] {
        QString err;
        const bool ok = TdmSQLite::TestConnect(host, user, pass, db, err, port);
        const QString text = ok ? QStringLiteral("Connection successful.")
                                : QStringLiteral("Error: ") + WithoutSecret(err, pass);
        QueueInMainThread([self, report, ok, text] {
            // With the dialog gone there is no counter or button left to reset, but the outcome is
            // still reported below.
            if (self) {
                --self->FRunning;
                self->btTest->setEnabled(self->FRunning == 0);
            }
            if (report) report(ok, text);
        });
    });
}

void ShowMySqlSettings(QWidget* owner) {
    TModalDialog<TMySqlFrm> d(owner);
    d->Load(SystemIni());
    if (d.exec() == QDialog::Accepted) d->Store(SystemIni());
}

} // namespace kx
