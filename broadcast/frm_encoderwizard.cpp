/*
 * Guides the user page by page to a stream server and turns the answers into the server and
 * password texts that the encoder editor works with. The logic class parses the editor's present
 * address into page fields, decides which page follows and composes the result. The dialog copies
 * its controls into the logic, lets it take a step, then shows its state again. On the last page
 * the result goes into the editor's fields, not yet into the output itself. The cloud page instead
 * starts a request whose XML reply fills those fields; FCloud is set while it runs and blocks
 * Next, Cancel and closing.
 */
#include "broadcast/frm_encoderwizard.h"

#include "broadcast/frm_encoderedit.h"
#include "foundation/ov_translate.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxURLLabel.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_tokens.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kx {

namespace {

// Preselect cuts this prefix off by its length before it splits a Windows Media address.
const QString kWmaPrefix = QStringLiteral("WMA=");
const QString kCloudMount = QStringLiteral("/live");
// Goes into the relay mount that the listener statistics use; the stream itself is sent to
// kCloudMount.
const QString kCloudStatsMount = QStringLiteral("/autodj");
const QString kCloudPage = QStringLiteral("https://cloud.orvalis.net/");

// Gives the fallback for empty or non-numeric text. The range is not checked here, so callers
// clamp the result: "99999" comes back as 99999.
int PortOr(const QString& text, int fallback) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

// ---------------------------------------------------------------- address fields

void SplitUserPassword(const QString& field, QString& user, QString& password) {
    // The first colon divides, so a password may itself contain colons once a user is given:
    // "dj:a:b" gives user "dj" and password "a:b". Without a colon the whole field is the
    // password.
    const qsizetype colon = field.indexOf(u':');
    if (colon < 0) {
        user.clear();
        password = field;
        return;
    }
    user = field.left(colon);
    password = field.mid(colon + 1);
}

// Takes the host and port out of an address and drops a mount or stream ID behind them. The port
// stays text and is empty when the address has none; Preselect then falls back to 8000.
void SplitHostPort(const QString& server, QString& host, QString& port) {
    const qsizetype colon = server.indexOf(u':');
    if (colon < 0) {
        qsizetype end = server.size();
        // With no port, the host ends at whichever of slash and comma comes first, so "host/live"
        // gives "host".
        for (QChar stop : {u'/', u','}) {
            const qsizetype at = server.indexOf(stop);
            if (at >= 0) end = std::min(end, at);
        }
        host = server.left(end);
        port.clear();
        return;
    }
    host = server.left(colon);
    // The port runs from the colon to the nearest slash or comma, or to the end. In
    // "host:8000/live" the colon is at 4 and the slash at 9, so 4 characters are taken: "8000".
    qsizetype end = server.size();
    for (QChar stop : {u'/', u','}) {
        const qsizetype at = server.indexOf(stop, colon + 1);
        if (at >= 0) end = std::min(end, at);
    }
    port = server.mid(colon + 1, end - colon - 1);
}

// Kind 1 looks for a mount and kind 2 for a stream ID; other kinds, or an address without the
// mark, give an empty text. "host:8000/live" with kind 1 gives "/live", and "host:8000,3" with
// kind 2 gives "3".
QString GetMountOrSid(const QString& server, int kind) {
    const QChar mark = kind == 1 ? u'/' : kind == 2 ? u',' : QChar();
    if (mark.isNull()) return {};
    const qsizetype at = server.indexOf(mark);
    if (at < 0) return {};
    // The slash is put back because a mount is kept with it, while the comma is a mere separator.
    return (kind == 1 ? QStringLiteral("/") : QString()) + server.mid(at + 1);
}

// ---------------------------------------------------------------- logic

void TEncoderWizardLogic::Preselect(const QString& server, const QString& password) {
    // Fills the page fields from the editor's address so that the wizard opens on the present
    // settings. An address of an unlisted kind changes nothing, and the fields keep their initial
    // values.
    QString user, pass, host, port;
    SplitUserPassword(password, user, pass);
    SplitHostPort(server, host, port);
    // The built-in server's "[I" prefix is tested first, so GetServerAddressKind is not asked
    // about such an address.
    const int kind = server.startsWith(QStringLiteral("[I")) ? 4 : GetServerAddressKind(server);
    auto serverValues = [&] {
        Address = host;
        // Clamped to the same limits as the port spin box, so the logic and the control agree on
        // the value.
        Port = std::clamp(PortOr(port, 8000), kMinPort, kMaxPort);
        User = user;
        Password = pass;
    };
    switch (kind) {
    case 0:
        Choose(chShoutcast1);
        serverValues();
        break;
    case 1:
        Choose(chIcecast);
        serverValues();
        Last = GetMountOrSid(server, 1);
        break;
    case 2:
        Choose(chShoutcast2);
        serverValues();
        Last = GetMountOrSid(server, 2);
        break;
    case 4: {
        Choose(chBuiltIn);
        const QStringList f = server.split(u':');
        // value() gives an empty text for a part that is absent, which PortOr turns into the
        // default: "[IA]:8000" has no third part, so the listener limit becomes 0.
        BIPort = std::clamp(PortOr(f.value(1), 8000), kMinPort, kMaxPort);
        BIMaxListeners = std::clamp(PortOr(f.value(2), 0), 0, kMaxBuiltInListeners);
        break;
    }
    case 5:
        Choose(chWindowsMedia);
        // A slash tells push from pull: push addresses look like "WMA=host:8080/point", pull
        // addresses like "WMA=8080;25".
        if (server.contains(u'/')) {
            WmPush = true;
            const QString rest = server.mid(kWmaPrefix.size());
            // Splits at the last slash, so an address part that contains slashes itself stays
            // whole. "WMA=host:8080/point" gives the address "host:8080" and the point "point".
            const qsizetype slash = rest.lastIndexOf(u'/');
            WmAddress = rest.left(slash);
            WmPoint = rest.mid(slash + 1);
            WmUser = user;
            WmPassword = pass;
        } else {
            WmPush = false;
            WmPort = std::clamp(GetWmaPort(server), kMinPort, kMaxPort);
            // The lower limit is 1 here, as in the spin box, whereas the built-in server accepts
            // 0.
            WmMaxListeners = std::clamp(GetWmaMaxClients(server), 1, kMaxWmListeners);
        }
        break;
    default:
        break;
    }
}

// Keeps NextEnabled in step with the choice, so set Choice through here. Both Preselect and the
// radio buttons do.
void TEncoderWizardLogic::Choose(TChoice choice) {
    Choice = choice;
    NextEnabled = choice != chNone;
}

// Checks the current page and moves on. Stay means the dialog remains open, either on a new page
// or, with a message set, on the same one; Close means ResultServer and ResultPassword are ready;
// Cloud asks the caller to run the request.
TEncoderWizardLogic::TStep TEncoderWizardLogic::Next(QString& message) {
    message.clear();
    // Every page reached through here has one before it, so Prev is enabled. The finish flag turns
    // the Next button's caption into "Finish".
    auto go = [this](int page, bool finish) {
        Page = page;
        Finish = finish;
        PrevEnabled = true;
        return TStep::Stay;
    };
    switch (Page) {
    case pgKind:
        switch (Choice) {
        case chShoutcast1:
            // Kind decides on the server page which checks apply and what follows the port: 1
            // nothing, 2 a stream ID, 3 a mount.
            Kind = 1;
            LastVisible = false;
            return go(pgServer, true);
        case chShoutcast2:
            Kind = 2;
            LastVisible = true;
            LastLabel = QStringLiteral("Stream ID (SID)");
            // The default fills an empty field only, so an ID taken from the present address or
            // typed earlier survives.
            if (Last.isEmpty()) Last = QStringLiteral("1");
            return go(pgServer, true);
        case chIcecast:
            Kind = 3;
            LastVisible = true;
            LastLabel = QStringLiteral("Mount point");
            if (Last.isEmpty()) Last = QStringLiteral("/live");
            return go(pgServer, true);
        case chWindowsMedia:
            Kind = 4;
            // Not the finish yet: the push or pull page still follows.
            return go(pgWmMethod, false);
        case chBuiltIn:
            Kind = 5;
            return go(pgBuiltIn, true);
        case chCloud:
            Kind = 3;
            return go(pgCloud, true);
        case chNone:
            return TStep::Stay;
        }
        return TStep::Stay;
    case pgServer: {
        // A failed check returns before the results are touched and leaves Page as it is, so the
        // user can correct the entry.
        if (Address.trimmed().isEmpty()) {
            message = QStringLiteral("Please enter server address.");
            return TStep::Stay;
        }
        if (Kind == 2 && Last.trimmed().isEmpty()) {
            message = QStringLiteral("Please enter Stream ID (SID).");
            return TStep::Stay;
        }
        if (Kind == 3 && Last.trimmed().isEmpty()) {
            message = QStringLiteral("Please enter mount point.");
            return TStep::Stay;
        }
        // Composes the text that SplitHostPort and GetMountOrSid take apart again. Address "host",
        // port 8000 and Last "1" give "host:8000,1" for kind 2.
        ResultServer = Address.trimmed() + u':' + QString::number(Port);
        if (Kind == 2) ResultServer += u',' + Last.trimmed();
        if (Kind == 3) {
            const QString mount = Last.trimmed();
            // A mount typed without its slash gets one, so "live" and "/live" both end as
            // "host:8000/live".
            ResultServer += (mount.startsWith(u'/') ? QString() : QStringLiteral("/")) + mount;
        }
        // Without a user the password stands alone, with no leading colon; SplitUserPassword reads
        // both forms back.
        ResultPassword = User.trimmed().isEmpty() ? Password.trimmed()
                                                  : User.trimmed() + u':' + Password.trimmed();
        return TStep::Close;
    }
    case pgBuiltIn:
        ResultServer = (BILocal ? QStringLiteral("[IL]") : QStringLiteral("[IA]")) + u':' + QString::number(BIPort);
        // A limit of 0 is left out of the address: port 8000 gives "[IA]:8000", and with 25
        // listeners "[IA]:8000:25". Preselect reads the absent part as 0 again.
        if (BIMaxListeners > 0) ResultServer += u':' + QString::number(BIMaxListeners);
        // This page has no password, so the result must be cleared; WriteTo then empties the
        // editor's password too.
        ResultPassword.clear();
        return TStep::Close;
    case pgWmMethod:
        return go(WmPush ? pgWmPush : pgWmPull, true);
    case pgWmPush:
        // The two-argument arg() fills both places in one pass, so a "%1" or "%2" typed into the
        // address is not replaced in turn.
        ResultServer = QStringLiteral("WMA=%1/%2").arg(WmAddress, WmPoint);
        ResultPassword = QStringLiteral("%1:%2").arg(WmUser, WmPassword);
        return TStep::Close;
    case pgWmPull:
        ResultServer = QStringLiteral("WMA=%1;%2").arg(WmPort).arg(WmMaxListeners);
        ResultPassword.clear();
        return TStep::Close;
    case pgCloud:
        // No result texts are set here; after the request ApplyCloudSettings writes to the editor
        // directly, without WriteTo.
        return TStep::Cloud;
    default:
        return TStep::Stay;
    }
}

// The push and pull pages go back to the method page, and all others go to the first. Choice and
// the entered values are kept, so going forward again shows them.
void TEncoderWizardLogic::Prev() {
    if (Page == pgWmPush || Page == pgWmPull)
        Page = pgWmMethod;
    else
        Page = pgKind;
    Finish = false;
    PrevEnabled = Page != pgKind;
}

// Changes the editor's logic only; the caller must call ShowFields for the controls to follow.
void TEncoderWizardLogic::WriteTo(TEncoderEditLogic& editor) const {
    // Goes through SetServer rather than assigning F.Server, because the editor's format list
    // depends on the address and has to follow it.
    editor.SetServer(ResultServer);
    editor.F.Password = ResultPassword;
    // Edited expects the new value to be in F already, hence the order.
    editor.Edited(TEncoderEditLogic::TField::Password);
}

// Fills both the stream connection and the statistics relay from the reply. When the XML can't be
// parsed it returns false before anything in the editor has changed.
bool TEncoderWizardLogic::ApplyCloudSettings(const QString& xml, TEncoderEditLogic& editor) {
    TCloudSettings c;
    if (!ParseCloudSettings(xml, c)) return false;
    // Host "host" and port "8000" give "host:8000/live".
    editor.SetServer(QStringLiteral("%1:%2%3").arg(c.Host, c.Port, kCloudMount));
    editor.F.Password = c.Password;
    editor.Edited(TEncoderEditLogic::TField::Password);
    editor.F.UseRelay = true;
    // 1 is Icecast in the editor's relay type list.
    editor.F.RelayType = 1;
    editor.F.RelayAddress = c.Host;
    editor.F.RelayPort = c.Port;
    // The statistics login uses the stream's password under the user name "admin", in the same
    // "user:password" form as elsewhere.
    editor.F.AdminPassword = QStringLiteral("admin:%1").arg(c.Password);
    editor.F.RelayMount = kCloudStatsMount;
    return true;
}

// ---------------------------------------------------------------- form

TEncoderWizardFrm::TEncoderWizardFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("EncoderWizardFrm"));
    setWindowTitle(QStringLiteral("Connection"));
    // The message boxes are replaceable members, so a caller can answer them without a window.
    // They take the text first and the caption second, the reverse of QMessageBox.
    ShowInfo = [this](const QString& text, const QString& caption) {
        QMessageBox::information(this, caption, text);
    };
    ShowError = [this](const QString& text, const QString& caption) {
        QMessageBox::critical(this, caption, text);
    };
    ShowWarning = [this](const QString& text, const QString& caption) {
        QMessageBox::warning(this, caption, text);
    };
    Build();
}

// The flag is cleared first, so a completion callback that still arrives finds it false and leaves
// the dialog alone. The thread is then stopped and waited for before its object is destroyed.
TEncoderWizardFrm::~TEncoderWizardFrm() {
    *FAlive = false;
    if (FCloud) {
        FCloud->Terminate();
        FCloud->WaitFor();
    }
}

// Creates the pages and buttons with empty values; ShowPages fills them on first show. The tabs
// must be added in the order of the logic's page numbers, because Page is used directly as the tab
// index.
void TEncoderWizardFrm::Build() {
    auto* root = new QVBoxLayout(this);
    pcWizard = new TKxPageControl;
    pcWizard->setObjectName(QStringLiteral("pcWizard"));
    root->addWidget(pcWizard);
    // These helpers create widgets without a parent. Adding them to a layout installed on a page
    // gives them one, and the page then deletes them.
    auto radio = [](const char* name, const char* text) {
        auto* r = new QRadioButton(QString::fromUtf8(text));
        r->setObjectName(QString::fromLatin1(name));
        return r;
    };
    auto edit = [](const char* name, bool masked = false) {
        auto* e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        if (masked) e->setEchoMode(QLineEdit::Password);
        return e;
    };
    auto spin = [](const char* name, int lo, int hi) {
        auto* s = new QSpinBox;
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(lo, hi);
        return s;
    };
    auto label = [](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text));
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    using L = TEncoderWizardLogic;

    auto* p0 = new QWidget;
    auto* v0 = new QVBoxLayout(p0);
    lbChoose = label("lbChoose", "Choose server type:");
    v0->addWidget(lbChoose);
    rbShoutcast1 = radio("rbShoutcast1", "SHOUTcast v1");
    rbShoutcast2 = radio("rbShoutcast2", "SHOUTcast v2");
    rbIcecast = radio("rbIcecast", "Icecast");
    rbWindowsMedia = radio("rbWindowsMedia", "Windows Media Server");
    rbBuiltIn = radio("rbBuiltIn", "Start built-in server ");
    rbCloud = radio("rbCloud", "Orvalis Cloud");
    // KindButtons reads the six members, so they must all be created before this loop. Its order
    // is also the order on the page.
    for (auto [r, c] : KindButtons()) {
        v0->addWidget(r);
        // clicked comes from the user and not from setChecked, so ShowPages can tick a button
        // without running Choose again.
        connect(r, &QRadioButton::clicked, this, [this, c] {
            FLogic.Choose(c);
            Button2->setEnabled(FLogic.NextEnabled);
        });
    }
    v0->addStretch();
    pcWizard->addTab(p0, QStringLiteral("0"));

    auto* p1 = new QWidget;
    auto* f1 = new QFormLayout(p1);
    edAddress = edit("edAddress");
    sePort = spin("sePort", L::kMinPort, L::kMaxPort);
    edUser = edit("edUser");
    edPassword = edit("edPassword", true);
    lbLast = label("lbLast", "Stream ID (SID)");
    edLast = edit("edLast");
    f1->addRow(label("lbAddress", "Server address"), edAddress);
    f1->addRow(label("lbPort", "Port"), sePort);
    f1->addRow(label("lbUser", "Username (optional)"), edUser);
    f1->addRow(label("lbPassword", "Password"), edPassword);
    f1->addRow(lbLast, edLast);
    f1->addRow(label("lbHints",
                     "Shoutcast = address:port\nShoutcast2 = address:port,sid\nIcecast = address:port/mount"));
    pcWizard->addTab(p1, QStringLiteral("1"));

    auto* p2 = new QWidget;
    auto* f2 = new QFormLayout(p2);
    seBIPort = spin("seBIPort", L::kMinPort, L::kMaxPort);
    // 0 is allowed here and means that no limit is written into the address.
    seBIMax = spin("seBIMax", 0, L::kMaxBuiltInListeners);
    rbBIAny = radio("rbBIAny", "Any client");
    rbBILocal = radio("rbBILocal", "Local only");
    auto* g2 = new QButtonGroup(p2);
    g2->addButton(rbBIAny);
    g2->addButton(rbBILocal);
    f2->addRow(label("lbBIPort", "Port:"), seBIPort);
    f2->addRow(label("lbBIMax", "Max listeners"), seBIMax);
    f2->addRow(label("lbBIAccept", "Accept connections from"), rbBIAny);
    f2->addRow(QString(), rbBILocal);
    pcWizard->addTab(p2, QStringLiteral("2"));

    auto* p3 = new QWidget;
    auto* v3 = new QVBoxLayout(p3);
    rbPush = radio("rbPush", "PUSH");
    rbPull = radio("rbPull", "PULL");
    auto* g3 = new QButtonGroup(p3);
    g3->addButton(rbPush);
    g3->addButton(rbPull);
    v3->addWidget(label("lbMethod", "Select distribution method:"));
    v3->addWidget(rbPush);
    v3->addWidget(rbPull);
    v3->addStretch();
    pcWizard->addTab(p3, QStringLiteral("3"));

    auto* p4 = new QWidget;
    auto* f4 = new QFormLayout(p4);
    edWmAddress = edit("edWmAddress");
    edWmUser = edit("edWmUser");
    edWmPassword = edit("edWmPassword", true);
    edWmPoint = edit("edWmPoint");
    f4->addRow(label("lbWmAddress", "Media server address and, optionally, port"));
    f4->addRow(edWmAddress);
    f4->addRow(label("lbWmExample", "e.g. mediaserver.example.org:8080"));
    f4->addRow(label("lbWmUser", "Username (optional)"), edWmUser);
    f4->addRow(label("lbWmPassword", "Password"), edWmPassword);
    f4->addRow(label("lbWmPoint", "Publishing point"), edWmPoint);
    pcWizard->addTab(p4, QStringLiteral("4"));

    auto* p5 = new QWidget;
    auto* f5 = new QFormLayout(p5);
    seWmPort = spin("seWmPort", L::kMinPort, L::kMaxPort);
    seWmMax = spin("seWmMax", 1, L::kMaxWmListeners);
    f5->addRow(label("lbWmPort", "Select port:"), seWmPort);
    f5->addRow(label("lbWmMax", "Maximum listeners (1-50):"), seWmMax);
    pcWizard->addTab(p5, QStringLiteral("5"));

    auto* p6 = new QWidget;
    auto* f6 = new QFormLayout(p6);
    edCloudUser = edit("edCloudUser");
    edCloudPassword = edit("edCloudPassword", true);
    lbCloudLink = new TKxURLLabel;
    lbCloudLink->setObjectName(QStringLiteral("lbCloudLink"));
    lbCloudLink->setText(QStringLiteral("Orvalis Cloud"));
    lbCloudLink->URL = kCloudPage;
    lbActivity = label("lbActivity", "");
    f6->addRow(label("lbCloudLogin", "Please enter your Orvalis Cloud login details"));
    f6->addRow(label("lbCloudUser", "Username"), edCloudUser);
    f6->addRow(label("lbCloudPassword", "Password"), edCloudPassword);
    f6->addRow(lbCloudLink, lbActivity);
    pcWizard->addTab(p6, QStringLiteral("6"));
    pcWizard->Loaded();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = new QPushButton(QStringLiteral("< Prev"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Next >"));
    Button2->setObjectName(QStringLiteral("Button2"));
    // Enter presses Next, or Finish on a last page.
    Button2->setDefault(true);
    Button3 = new QPushButton(QStringLiteral("Cancel"));
    Button3->setObjectName(QStringLiteral("Button3"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    root->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    // reject is virtual, so this reaches the override below, which refuses while a request is
    // running.
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    resize(440, 320);
}

void TEncoderWizardFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The preparation runs once; a later show must not overwrite what the user has entered.
    if (FShown) return;
    FShown = true;
    if (!LangFilePath.isEmpty())
        TranslateForm(this, LangFilePath, QStringLiteral("EncoderWizard"), false, QStringLiteral("Caption"));
    if (InitFunction) InitFunction(this);
    // Taken after the translation and the opener's adjustments, so ShowPages can restore the
    // caption as shown when the user steps back from a "Finish" page.
    FNextCaption = Button2->text();
    // Reads the editor's current fields, which may hold edits not saved yet. Without an editor the
    // logic's defaults stand.
    if (Ref_E) FLogic.Preselect(Ref_E->Logic().F.Server, Ref_E->Logic().F.Password);
    ShowPages();
}

// The one table linking buttons to choices, shared by Build and ShowPages. A new server type needs
// an entry here as well as a case in Next.
std::array<std::pair<QRadioButton*, TEncoderWizardLogic::TChoice>, 6> TEncoderWizardFrm::KindButtons() const {
    using L = TEncoderWizardLogic;
    return {{{rbShoutcast1, L::chShoutcast1}, {rbShoutcast2, L::chShoutcast2}, {rbIcecast, L::chIcecast},
             {rbWindowsMedia, L::chWindowsMedia}, {rbBuiltIn, L::chBuiltIn}, {rbCloud, L::chCloud}}};
}

// The controls into the logic.
void TEncoderWizardFrm::ReadPages() {
    // Choice and Page are not read here: the radio buttons set Choice when clicked, and Page
    // belongs to the logic.
    FLogic.Address = edAddress->text();
    FLogic.Port = sePort->value();
    FLogic.User = edUser->text();
    FLogic.Password = edPassword->text();
    FLogic.Last = edLast->text();
    FLogic.BIPort = seBIPort->value();
    FLogic.BIMaxListeners = seBIMax->value();
    FLogic.BILocal = rbBILocal->isChecked();
    // Asks for "not pull", so push also applies if neither button is ticked.
    FLogic.WmPush = !rbPull->isChecked();
    FLogic.WmAddress = edWmAddress->text();
    FLogic.WmUser = edWmUser->text();
    FLogic.WmPassword = edWmPassword->text();
    FLogic.WmPoint = edWmPoint->text();
    FLogic.WmPort = seWmPort->value();
    FLogic.WmMaxListeners = seWmMax->value();
    FLogic.CloudUser = edCloudUser->text();
    FLogic.CloudPassword = edCloudPassword->text();
}

// The logic into the controls.
void TEncoderWizardFrm::ShowPages() {
    for (auto [r, c] : KindButtons())
        if (c == FLogic.Choice) r->setChecked(true);
    edAddress->setText(FLogic.Address);
    sePort->setValue(FLogic.Port);
    edUser->setText(FLogic.User);
    edPassword->setText(FLogic.Password);
    edLast->setText(FLogic.Last);
    // Until Next has set a label, the control keeps its own text, which may be translated.
    lbLast->setText(FLogic.LastLabel.isEmpty() ? lbLast->text() : FLogic.LastLabel);
    lbLast->setVisible(FLogic.LastVisible);
    edLast->setVisible(FLogic.LastVisible);
    seBIPort->setValue(FLogic.BIPort);
    seBIMax->setValue(FLogic.BIMaxListeners);
    (FLogic.BILocal ? rbBILocal : rbBIAny)->setChecked(true);
    (FLogic.WmPush ? rbPush : rbPull)->setChecked(true);
    edWmAddress->setText(FLogic.WmAddress);
    edWmUser->setText(FLogic.WmUser);
    edWmPassword->setText(FLogic.WmPassword);
    edWmPoint->setText(FLogic.WmPoint);
    seWmPort->setValue(FLogic.WmPort);
    seWmMax->setValue(FLogic.WmMaxListeners);
    edCloudUser->setText(FLogic.CloudUser);
    edCloudPassword->setText(FLogic.CloudPassword);
    // Changes the visible page; the values of all pages were set above, whichever one is showing.
    pcWizard->SetPageIndex(FLogic.Page);
    Button1->setEnabled(FLogic.PrevEnabled);
    Button2->setEnabled(FLogic.NextEnabled);
    Button2->setText(FLogic.Finish ? QStringLiteral("Finish") : FNextCaption);
}

void TEncoderWizardFrm::Button1Click() {
    // Reading comes first, because ShowPages rewrites every control from the logic and would
    // otherwise discard what was just typed.
    ReadPages();
    FLogic.Prev();
    ShowPages();
}

void TEncoderWizardFrm::Button2Click() {
    // A second press during a running request would replace FCloud and with it the thread in use.
    if (FCloud) return;
    ReadPages();
    QString message;
    switch (FLogic.Next(message)) {
    case TEncoderWizardLogic::TStep::Stay:
        if (!message.isEmpty()) {
            ShowInfo(message, QStringLiteral("Error"));
            // Leaves the controls as they are, since the logic has neither moved nor changed a
            // field.
            return;
        }
        ShowPages();
        return;
    case TEncoderWizardLogic::TStep::Close:
        if (Ref_E) {
            FLogic.WriteTo(Ref_E->Logic());
            // WriteTo changed the logic only, so the editor's controls are refreshed before the
            // wizard closes.
            Ref_E->ShowFields();
        }
        accept();
        return;
    case TEncoderWizardLogic::TStep::Cloud: {
        // The callback holds a weak pointer to the flag besides this, and checks it before it
        // touches the dialog, which may be gone by then.
        std::weak_ptr<bool> alive = FAlive;
        FCloud = std::make_unique<TCloudThread>(FLogic.CloudUser, FLogic.CloudPassword, CloudService, [this, alive] {
            if (auto a = alive.lock(); a && *a) CloudThreadDone();
        });
        lbActivity->setText(QStringLiteral("Please wait…"));
        // Started only after FCloud is assigned, because CloudThreadDone returns at once when
        // FCloud is empty.
        FCloud->Start();
        return;
    }
    }
}

// Ends the request: on an error the cloud page stays open for another try, otherwise the settings
// go to the editor and the wizard closes.
void TEncoderWizardFrm::CloudThreadDone() {
    if (!FCloud) return;
    FCloud->WaitFor();
    // Moving the thread out empties FCloud, which lifts the block on Next, Cancel and closing
    // before a message is shown. The local keeps the object alive while CloudResultText reads it.
    std::unique_ptr<TCloudThread> done = std::move(FCloud);
    lbActivity->clear();
    QString xml;
    const QString message = CloudResultText(*done, &xml);
    if (!message.isEmpty()) {
        ShowError(message, QStringLiteral("Error"));
        return;
    }
    if (Ref_E && TEncoderWizardLogic::ApplyCloudSettings(xml, Ref_E->Logic())) Ref_E->ShowFields();
    accept();
}

// Handles closing the window by its frame; ignoring the event keeps the dialog open until the
// request has ended.
void TEncoderWizardFrm::closeEvent(QCloseEvent* event) {
    if (FCloud) {
        event->ignore();
        ShowWarning(QStringLiteral("Request in progress."), QStringLiteral("Please wait"));
        return;
    }
    QDialog::closeEvent(event);
}

// Cancel and the Escape key arrive here without a close event, so the same check is needed again.
void TEncoderWizardFrm::reject() {
    if (FCloud) {
        ShowWarning(QStringLiteral("Request in progress."), QStringLiteral("Please wait"));
        return;
    }
    QDialog::reject();
}

// Runs the wizard modally over the editor, which must not be null. There is no result to return,
// as the wizard writes into the editor itself and a cancelled one leaves it unchanged.
void RunEncoderWizard(TEncoderEditFrm* editor) {
    TModalDialog<TEncoderWizardFrm> wizard(editor);
    ApplySystemDialogFont(wizard.get());
    // These are set before exec because the first showEvent reads them.
    wizard->LangFilePath = editor->LangFilePath;
    wizard->InitFunction = editor->InitFunction;
    wizard->Ref_E = editor;
    wizard.exec();
}

} // namespace kx
