/*
 * Copies one entry of a request list into dialog controls and, on OK, back again. LoadRequest
 * takes the entry through Load and SetFields into the controls; Accept goes the other way through
 * Fields, Check and Store. Until Store runs, the list is only read, so Cancel leaves it as it was.
 * Idx ties the two ways together: it must be set before the first show, which loads by it, and
 * Store's answer replaces it. The wizard link fills the controls only, so its URL still needs OK.
 */
#include "broadcast/frm_httprequest.h"

#include "broadcast/frm_httpwizard.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/KxURLLabel.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

namespace kx {

// ---------------------------------------------------------------- logic

bool THttpRequestLogic::IsMailTarget(const QString& target) {
    // The colon decides first: "a@b" and "a@b,c@d" are mail, while "mailto:a@b" and a URL with an
    // "@" in it are not. Empty text is not mail either.
    return !target.contains(u':') && target.contains(u'@');
}

THttpRequestLogic::TFields THttpRequestLogic::Load(const THTTPRequests& list, int idx) {
    TFields f;
    // With three entries, 0 to 2 are valid; -1 and 3 both give the defaults of TFields, the same
    // ones FromWizard starts from.
    if (idx < 0 || idx >= list.Count()) return f;
    const THTTPRequest& r = list.GetItem(idx);
    f.Target = r.URL();
    // The sender reads every value but 0 as ANSI; so does the dialog.
    f.Utf8 = r.HttpEncoding() == 0;
    f.Playback = r.NotifyPlayback();
    f.Server = r.NotifyServer();
    f.Silence = r.NotifySilence();
    f.Errors = r.NotifyErrors();
    return f;
}

QString THttpRequestLogic::Check(const TFields& fields) {
    // Trimming serves the test only: a target of blanks is refused, but " a@b " passes and is
    // stored with its blanks.
    return fields.Target.trimmed().isEmpty() ? kNotSpecified : QString();
}

int THttpRequestLogic::Store(const TFields& fields, THTTPRequests& list, int idx) {
    // The same range test as in Load, so a dialog that showed defaults also appends. With three
    // entries, Add makes a fourth and idx becomes 3.
    if (idx < 0 || idx >= list.Count()) {
        list.Add();
        idx = list.Count() - 1;
    }
    // Taken only after a possible Add, when idx is sure to name an entry.
    THTTPRequest& r = list.GetItem(idx);
    r.URL = fields.Target;
    // Only 0 and 1 are written. An entry that held 2 loads as ANSI and comes back as 1, which
    // keeps its meaning but not its number.
    r.HttpEncoding = fields.Utf8 ? 0 : 1;
    r.NotifyPlayback = fields.Playback;
    r.NotifyServer = fields.Server;
    r.NotifySilence = fields.Silence;
    r.NotifyErrors = fields.Errors;
    return idx;
}

THttpRequestLogic::TFields THttpRequestLogic::FromWizard(const QString& url) {
    TFields f;
    f.Target = url;
    return f;
}

// ---------------------------------------------------------------- the window

TFrmHttpRequest::TFrmHttpRequest(THTTPRequests& list, QWidget* owner) : QDialog(owner), FList(list) {
    setObjectName(QStringLiteral("FrmHttpRequest"));
    setWindowTitle(QStringLiteral("HTTP GET Request"));

    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto check = [this](const char* name, const QString& text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    // Qt makes the push buttons of a dialog auto-default, so Enter would press whichever has the
    // focus. With that off, Enter stays with the default button, OK.
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    lbUrl = label("lbUrl", QStringLiteral("URL/e-mail"));
    edHttpUrl = new QLineEdit(this);
    edHttpUrl->setObjectName(QStringLiteral("edHttpUrl"));
    edHttpUrl->setMinimumWidth(420);
    lbUrl->setBuddy(edHttpUrl);
    lbEncoding = label("lbEncoding", QStringLiteral("Encoding:"));
    rbUTF8 = new QRadioButton(QStringLiteral("UTF-8"), this);
    rbUTF8->setObjectName(QStringLiteral("rbUTF8"));
    // Radio buttons with the same parent exclude each other, so checking one clears the other and
    // Fields needs to read rbUTF8 alone.
    rbUTF8->setChecked(true);
    rbANSI = new QRadioButton(QStringLiteral("ANSI"), this);
    rbANSI->setObjectName(QStringLiteral("rbANSI"));
    lbNotifications = label("lbNotifications", QStringLiteral("Notifications:"));
    chNPlayback = check("chNPlayback", QStringLiteral("Playing track title"));
    CheckBox1 = check("CheckBox1", QString());
    CheckBox1->setEnabled(false);
    CheckBox1->hide();
    chNConnect = check("chNConnect", QStringLiteral("Server connect or disconnect"));
    chNSilence = check("chNSilence", QStringLiteral("Silence Detector"));
    chNErrors = check("chNErrors", QStringLiteral("Errors"));
    Button1 = button("Button1", QStringLiteral("OK"));
    Button1->setDefault(true);
    Button3 = button("Button3", QStringLiteral("Cancel"));
    Button3333 = button("Button3333", QStringLiteral("?"));
    lbEncoderWizard = new TKxURLLabel(this);
    lbEncoderWizard->setObjectName(QStringLiteral("lbEncoderWizard"));
    lbEncoderWizard->setText(QStringLiteral("Configuration Wizard"));

    auto* encoding = new QHBoxLayout;
    encoding->addWidget(lbEncoding);
    encoding->addWidget(rbUTF8);
    encoding->addWidget(rbANSI);
    encoding->addStretch();
    // The blank box shares the playing title's cell and covers its box: a
    // mail target shows that title unchecked and out of reach.
    auto* notify = new QGridLayout;
    notify->addWidget(lbNotifications, 0, 0);
    notify->addWidget(chNPlayback, 1, 0);
    notify->addWidget(CheckBox1, 1, 0, Qt::AlignLeft);
    notify->addWidget(chNConnect, 2, 0);
    notify->addWidget(chNSilence, 3, 0);
    notify->addWidget(chNErrors, 4, 0);
    CheckBox1->raise();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbEncoderWizard);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button3);
    buttons->addWidget(Button3333);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbUrl);
    layout->addWidget(edHttpUrl);
    layout->addLayout(encoding);
    layout->addLayout(notify);
    layout->addStretch();
    layout->addLayout(buttons);

    // The three functions get their real versions here. The handlers below look them up at the
    // click, so a replacement set after construction takes effect without connecting anything
    // again.
    ShowError = [this](const QString& text) {
        QMessageBox::warning(this, QStringLiteral("Error"), text, QMessageBox::Ok);
    };
    // The topic is joined directly to the help file's path, so it has to bring its own "::/"
    // prefix.
    ShowHelp = [](const QString& topic) { ShowHelpFile(HelpFilePath(ResolveLangDir()) + topic); };
    RunWizard = [this](QString& url) { return RunRequestWizard(url, this); };

    connect(edHttpUrl, &QLineEdit::textChanged, this, [this] { TargetChanged(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Accept(); });
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3333, &QPushButton::clicked, this, [this] { ShowHelp(THttpRequestLogic::kHelpTopic); });
    lbEncoderWizard->OnClick = [this] {
        QString url;
        // A cancelled wizard leaves the controls alone. A finished one replaces all of them, so
        // encoding and notifications chosen before are reset along with the target.
        if (!RunWizard(url)) return;
        SetFields(THttpRequestLogic::FromWizard(url));
    };
    if (owner) move(owner->geometry().center() - rect().center());
}

// Disabled boxes are read like the others. A mail target only disables chNPlayback and keeps its
// check mark, so Playback is stored as last chosen and shows again once the target becomes a URL.
THttpRequestLogic::TFields TFrmHttpRequest::Fields() const {
    THttpRequestLogic::TFields f;
    f.Target = edHttpUrl->text();
    f.Utf8 = rbUTF8->isChecked();
    f.Playback = chNPlayback->isChecked();
    f.Server = chNConnect->isChecked();
    f.Silence = chNSilence->isChecked();
    f.Errors = chNErrors->isChecked();
    return f;
}

void TFrmHttpRequest::SetFields(const THttpRequestLogic::TFields& fields) {
    edHttpUrl->setText(fields.Target);
    (fields.Utf8 ? rbUTF8 : rbANSI)->setChecked(true);
    chNPlayback->setChecked(fields.Playback);
    chNConnect->setChecked(fields.Server);
    chNSilence->setChecked(fields.Silence);
    chNErrors->setChecked(fields.Errors);
    // Setting the text runs TargetChanged only when the text differs. The call here covers the
    // other case, such as an empty target loaded into the still empty edit.
    TargetChanged();
}

void TFrmHttpRequest::LoadRequest() {
    // Keeps showEvent from loading a second time over the user's input. SetFields does not set
    // this mark, so fields set before the first show last only if LoadRequest ran earlier.
    FLoaded = true;
    SetFields(THttpRequestLogic::Load(FList, Idx));
}

// Runs on every change of the text, so the playing title's box switches while the user types: "a"
// leaves it enabled, "a@" disables it and "a@b:" enables it again.
void TFrmHttpRequest::TargetChanged() {
    const bool mail = THttpRequestLogic::IsMailTarget(edHttpUrl->text());
    chNPlayback->setEnabled(!mail);
    CheckBox1->setVisible(mail);
    if (mail) CheckBox1->raise();
}

void TFrmHttpRequest::Accept() {
    const THttpRequestLogic::TFields f = Fields();
    // The check comes before Store, so a refusal leaves both the list and Idx unchanged and the
    // dialog open for another try.
    if (const QString refusal = THttpRequestLogic::Check(f); !refusal.isEmpty()) {
        ShowError(refusal);
        return;
    }
    // A new entry's index is kept here, so a further Store from this dialog would overwrite that
    // entry and not append another.
    Idx = THttpRequestLogic::Store(f, FList, Idx);
    accept();
}

void TFrmHttpRequest::showEvent(QShowEvent* event) {
    // A window can get several show events; translation and font are applied at the first one
    // only.
    if (!FTranslated) {
        FTranslated = true;
        TranslateWindow(this, QStringLiteral("Settings.Captions"));
        ApplySystemDialogFont(this);
    }
    // Loading waits for the show because Idx is set after the constructor has run.
    if (!FLoaded) LoadRequest();
    QDialog::showEvent(event);
}

bool ShowHttpRequestDialog(int idx, QWidget* owner) {
    TModalDialog<TFrmHttpRequest> d(*PlayerIni().HTTPReq, owner);
    // Has to come before exec, whose show event loads the entry. The dialog holds a reference to
    // the player's list, so OK changes that list directly and nothing is copied back here.
    d->Idx = idx;
    return d.exec() == QDialog::Accepted && d;
}

} // namespace kx
