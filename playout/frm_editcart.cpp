/*
 * Edits one cart in a dialog: the constructor copies its file name, title, colours and volume into
 * the controls, and only Button3Click writes them back, so Cancel leaves the cart as it was. Work
 * outside the dialog, such as choosing a file or a colour, building a special item or playing a
 * test, goes through callbacks in the ports, which are tested before use because they may be
 * empty. SampleBack and SampleText hold the colours being edited, and FTesting tells whether a
 * test was started.
 */
#include "playout/frm_editcart.h"

#include "audio/funcs_bass.h"
#include "foundation/ov_translate.h"
#include "playout/KxCartPanel.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

namespace kx {

// The position matters: it is the index Edit1Change switches on and the number in the language
// keys Item0 to Item3. A reordering has to be made in all of these places.
const char* const kEditCartEntries[4] = {"Time Announcement", "Text-to-Speech", "Teaser", "Stop cartwall"};

TfrmEditCart::TfrmEditCart(TCartPanelItem& cart, TEditCartPorts ports, QWidget* parent)
    : QDialog(parent), C(cart), P(std::move(ports)) {
    setObjectName(QStringLiteral("frmEditCart"));
    setWindowTitle(QStringLiteral("Edit Cart"));
    auto* g = new QGridLayout(this);
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    g->addWidget(label("Label1", QStringLiteral("File name")), 0, 0, 1, 2);
    Edit1 = new QComboBox(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEditable(true);
    for (const char* e : kEditCartEntries) Edit1->addItem(QString::fromLatin1(e));
    Edit1->setMinimumWidth(288);
    g->addWidget(Edit1, 1, 0, 1, 2);
    Button1 = new QPushButton(QStringLiteral("..."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedWidth(25);
    g->addWidget(Button1, 1, 2);
    g->addWidget(label("Label2", QStringLiteral("Name")), 2, 0);
    g->addWidget(label("Label4", QStringLiteral("Volume")), 2, 1);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    g->addWidget(Edit2, 3, 0);
    tbVol = new QSlider(Qt::Horizontal, this);
    tbVol->setObjectName(QStringLiteral("tbVol"));
    // The slider clamps what it is given, so a volume outside 0 to 100 is shown, and on OK stored,
    // as the nearest limit.
    tbVol->setRange(0, 100);
    g->addWidget(tbVol, 3, 1, 1, 2);
    g->addWidget(label("Label3", QStringLiteral("Color")), 4, 0);
    Button4 = new QPushButton(QStringLiteral("Test"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    g->addWidget(Button4, 4, 2);
    Panel1 = label("Panel1", QStringLiteral("Text"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setMinimumSize(141, 29);
    // A label does not fill its background by default; without this the background colour of the
    // sample would not be seen.
    Panel1->setAutoFillBackground(true);
    g->addWidget(Panel1, 5, 0);
    Button3 = new QPushButton(QStringLiteral("OK"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setDefault(true);
    // No member keeps this button; from outside it can be found only by its object name.
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button2"));
    g->addWidget(Button3, 6, 1);
    g->addWidget(cancel, 6, 2);
    pmColor = new QMenu(this);
    QAction* textColor = pmColor->addAction(QStringLiteral("Text color"));
    QAction* backColor = pmColor->addAction(QStringLiteral("Background color"));
    pmColor->setObjectName(QStringLiteral("pmColor"));
    textColor->setObjectName(QStringLiteral("Textcolor1"));
    backColor->setObjectName(QStringLiteral("Backgroundcolor1"));

    Edit1->setEditText(C.FN());
    Edit2->setText(C.Title());
    SetSampleColors(C.Color(), C.FontColor());
    tbVol->setValue(C.Volume());

    // activated fires when the user picks an entry, even the same one again, but not when the code
    // sets the text, so setEditText cannot start an item editor.
    connect(Edit1, &QComboBox::activated, this, [this](int i) { Edit1Change(i); });
    connect(Button1, &QPushButton::clicked, this, [this] {
        const QString f = P.ChooseFile ? P.ChooseFile() : QString();
        // An empty name, from a cancelled choice or an empty port, leaves both the file and the
        // title as they are.
        if (f.isEmpty()) return;
        Edit1->setEditText(f);
        Edit2->setText(GetDisplayFileName(f));
    });
    // QLabel has no click signal, so the clicks are caught in eventFilter.
    Panel1->installEventFilter(this);
    connect(textColor, &QAction::triggered, this, [this] {
        // The callback works on a copy, and the sample changes only when it returns true.
        TColor c = SampleText;
        if (P.ChooseColor && P.ChooseColor(c)) SetSampleColors(SampleBack, c);
    });
    connect(backColor, &QAction::triggered, this, [this] {
        TColor c = SampleBack;
        if (P.ChooseColor && P.ChooseColor(c)) SetSampleColors(c, SampleText);
    });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Looks at the release and passes the event on, so the label still gets it. popup returns at once;
// the menu's actions do the rest.
bool TfrmEditCart::eventFilter(QObject* watched, QEvent* event) {
    // a click on the colour sample opens the colour menu at its lower left corner
    if (watched == Panel1 && event->type() == QEvent::MouseButtonRelease)
        pmColor->popup(Panel1->mapToGlobal(Panel1->rect().bottomLeft()));
    return QDialog::eventFilter(watched, event);
}

void TfrmEditCart::showEvent(QShowEvent* event) {
    const QString section = QStringLiteral("CartMachine");
    TranslateWindow(this, section);
    // the entries' new texts must not replace the file name in the box
    const QString text = Edit1->currentText();
    const TKxIniFile lang(GetLangFileName());
    // Each key has the built-in English text as its default, so a language file without it still
    // gives a usable entry.
    for (int i = 0; i < 4; ++i)
        Edit1->setItemText(i, DequoteLangValue(lang.ReadString(section, QStringLiteral("Item%1").arg(i),
                                                               QString::fromLatin1(kEditCartEntries[i]))));
    Edit1->setEditText(text);
    PrepareDialog(this);
    QDialog::showEvent(event);
}

TfrmEditCart::~TfrmEditCart() {
    // closing in any way stops a running test
    if (FTesting && P.TestStop) P.TestStop();
}

// Keeps the TColor values as given, because Button3Click stores these and not the palette's
// converted colours.
void TfrmEditCart::SetSampleColors(TColor back, TColor text) {
    SampleBack = back;
    SampleText = text;
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, QColorFromTColor(uint32_t(back)));
    pal.setColor(QPalette::WindowText, QColorFromTColor(uint32_t(text)));
    Panel1->setPalette(pal);
}

// The special items come from callbacks that fill s and return true on success. The text is set
// through a zero timer, which runs once control is back in the event loop; tying it to this dialog
// drops it if the dialog is deleted first.
void TfrmEditCart::Edit1Change(int entry) {
    QString s;
    bool ok = false;
    switch (entry) {
    case 0:
        ok = P.QuerySayTimeItem && P.QuerySayTimeItem(s);
        break;
    case 1:
        ok = P.QueryTTSItem && P.QueryTTSItem(s);
        break;
    case 2:
        ok = P.ShowTeaserEditor && P.ShowTeaserEditor(s);
        break;
    case 3:
        // This entry has nothing to ask the user, so its fixed text is used without a callback.
        s = QStringLiteral("stopall");
        ok = true;
        break;
    default:
        return;
    }
    // the box puts the entry's text in first; the item replaces it after
    if (ok) QTimer::singleShot(0, this, [this, s] { Edit1->setEditText(s); });
}

// One button both starts and stops the test, with FTesting deciding which.
void TfrmEditCart::Button4Click() {
    if (FTesting) {
        if (P.TestStop) P.TestStop();
        FTesting = false;
        return;
    }
    // Plays the text now in the box, not the cart's stored file. If the callback is empty or
    // returns false, the next click tries to start again.
    FTesting = P.TestPlay && P.TestPlay(Edit1->currentText());
}

void TfrmEditCart::Button3Click() {
    const QString fn = Edit1->currentText();
    C.SetFN(fn);
    C.SetTitle(Edit2->text());
    C.SetColor(SampleBack);
    C.SetFontColor(SampleText);
    // The length has no control of its own; it is measured from the file name being stored, so the
    // two stay in step.
    C.SetLen(GetFileDuration(fn));
    C.SetVolume(tbVol->value());
    accept();
}

} // namespace kx
