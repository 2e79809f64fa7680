/*
 * Lets the operator edit nine jingle paths on a working copy, which reaches the running profile
 * only on OK. The dialog's slots change the TJinListLogic member L and then call ShowRows, which
 * rebuilds the tree from it; a row picked in the tree travels back into L.Selected. A preset
 * replaces all nine paths at once, through the byte format written and read here. The volume
 * slider bypasses the working copy and writes to the profile directly. ShowJingleList fills in
 * file dialogs where the caller gave none, then runs the dialog modally or hands it to the stored
 * runner.
 */
#include "playout/frm_jinlist.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTreeWidget>

namespace kx {

namespace {

// Built at the first call, so a runner can be set before or after anything else in here is used.
// It starts empty, which makes ShowJingleList fall back to exec().
TJinListRunner& Runner() {
    static TJinListRunner r;
    return r;
}

// The subfolder is appended without a separator, so this relies on DataFolder() ending in one.
QString PresetFolder() {
    return DataFolder() + QStringLiteral("Presets/Jingles");
}

const QString kListFilter = QStringLiteral("Jingles list (*.lst)");

} // namespace

// Writes nine lines whatever the size of paths: missing ones become empty lines and those past the
// ninth are dropped. ReadJingleListPreset accepts no other number.
QByteArray JingleListPresetBytes(const QStringList& paths) {
    QString text;
    for (int k = 0; k < 9; ++k) text += (k < paths.size() ? paths[k] : QString()) + QStringLiteral("\r\n");
    // These two bytes are what lets the reader recognise UTF-16 LE; without them it would decode
    // the file as local 8-bit text.
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        // Splitting by hand gives little-endian output on any host: U+0416 becomes the bytes 16
        // 04. A character beyond U+FFFF is two QChars and so passes as two units.
        const char16_t u = c.unicode();
        out.append(char(u & 0xFF));
        out.append(char(u >> 8));
    }
    return out;
}

QStringList ReadJingleListPreset(const QString& fileName) {
    QFile f(fileName);
    QStringList lines;
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        // Detection rests on a byte-order mark. A file without one yields no encoding and is read
        // in the system's 8-bit encoding below.
        auto enc = QStringConverter::encodingForData(bytes);
        QString text;
        if (enc) {
            QStringDecoder dec(*enc);
            text = dec(bytes);
            // A mark left in the text would become part of the first path.
            if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        } else {
            text = QString::fromLocal8Bit(bytes);
        }
        lines = text.split(QStringLiteral("\n"));
        for (QString& l : lines)
            if (l.endsWith(u'\r')) l.chop(1);
        // Nine terminated lines split into ten parts, the last one empty. Only that one part is
        // removed, so an empty ninth path still counts as a line.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // after the last line end
    }
    // The rows are indexed 0 to 8 without a size check elsewhere, so the result must have nine
    // entries even when the file could not be opened.
    if (lines.size() != 9) return QStringList(9, QString());
    return lines;
}

void TJinListLogic::Choose(const QString& file) {
    if (Selected < 0 || Selected > 8 || file.isEmpty()) return;
    Paths[Selected] = file;
    // Moving on lets repeated choices fill the rows in turn; on the ninth row a further choice
    // replaces the same path.
    if (Selected < 8) ++Selected;
}

void TJinListLogic::Clear() {
    if (Selected >= 0 && Selected <= 8) Paths[Selected].clear();
}

// The profile counts jingles from 1 and Paths from 0, so jingle 1 lands in Paths[0]. Slot 0 of the
// profile is not read, and a profile array that is too short gives empty paths.
void TJinListLogic::LoadFromProfile() {
    const TStringArr& j = *Profile().Jingles;
    for (int k = 1; k <= 9; ++k) Paths[k - 1] = k < j.Count() ? j[k].Value() : QString();
}

void TJinListLogic::StoreToProfile() const {
    // Index 9 is written below, so the array first has to grow to ten entries, slot 0 included.
    TStringArr& j = *Profile().Jingles;
    while (j.Count() < 10) j.Add();
    for (int k = 1; k <= 9; ++k) j[k].Value = Paths[k - 1];
}

TfrmJinList::TfrmJinList(TJinListPorts ports, QWidget* parent) : QDialog(parent), P(std::move(ports)) {
    setObjectName(QStringLiteral("frmJinList"));
    setWindowTitle(QStringLiteral("Jingles list"));
    auto* g = new QGridLayout(this);
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    g->addWidget(label("Label1", QStringLiteral("Jingles:")), 0, 0);
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(3);
    ListView1->setHeaderHidden(true);
    ListView1->setRootIsDecorated(false);
    ListView1->setColumnWidth(0, 20);
    ListView1->setColumnWidth(1, 259);
    // The hidden column carries the full path, while column 1 shows just the file name.
    ListView1->setColumnHidden(2, true);
    g->addWidget(ListView1, 1, 0, 6, 1);
    Button1 = new QPushButton(QStringLiteral("Choose..."), this);
    Button2 = new QPushButton(QStringLiteral("Clear"), this);
    Button3 = new QPushButton(QStringLiteral("Listen"), this);
    g->addWidget(Button1, 1, 1);
    g->addWidget(Button2, 2, 1);
    g->addWidget(Button3, 3, 1);
    g->addWidget(label("Label2", QStringLiteral("List:")), 4, 1);
    Button4 = new QPushButton(QStringLiteral("Load..."), this);
    Button5 = new QPushButton(QStringLiteral("Save..."), this);
    g->addWidget(Button4, 5, 1);
    g->addWidget(Button5, 6, 1);
    QLabel* l3 = label("Label3", QStringLiteral("On-air level while a jingle starts:"));
    QFont bold = l3->font();
    bold.setBold(true);
    l3->setFont(bold);
    g->addWidget(l3, 7, 0, 1, 2);
    tbVolume = new QSlider(Qt::Horizontal, this);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->setRange(0, 100);
    lbVol = new QLabel(this);
    lbVol->setObjectName(QStringLiteral("lbVol"));
    g->addWidget(tbVolume, 8, 0);
    g->addWidget(lbVol, 8, 1);
    Button6 = new QPushButton(QStringLiteral("OK"), this);
    Button7 = new QPushButton(QStringLiteral("Cancel"), this);
    Button6->setDefault(true);
    g->addWidget(Button6, 9, 0, Qt::AlignRight);
    g->addWidget(Button7, 9, 1);
    resize(401, 265);
    int n = 1;
    for (QPushButton* b : {Button1, Button2, Button3, Button4, Button5, Button6, Button7})
        b->setObjectName(QStringLiteral("Button%1").arg(n++));

    L.LoadFromProfile();
    // Set before valueChanged is connected, so opening the dialog does not write the level back to
    // the profile; the label therefore needs its text set by hand.
    tbVolume->setValue(Profile().JVol());
    lbVol->setText(QString::number(tbVolume->value()));
    ShowRows();
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* it) {
        L.Selected = it ? ListView1->indexOfTopLevelItem(it) : -1;
    });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { Button1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] {
        L.Clear();
        ShowRows();
    });
    connect(Button3, &QPushButton::clicked, this, [this] {
        if (L.Selected >= 0 && P.Prelisten) P.Prelisten(L.Paths[L.Selected]);
    });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, &QDialog::reject);
    // the level is taken at once (Cancel does not undo it)
    connect(tbVolume, &QSlider::valueChanged, this, [this](int v) {
        Profile().JVol = v;
        lbVol->setText(QString::number(v));
    });
    // The buttons that need a row follow the selection by polling. The direct call afterwards sets
    // their state before the first tick.
    Timer1.OnTimer = [this] {
        const bool on = L.Selected >= 0;
        Button1->setEnabled(on);
        Button2->setEnabled(on);
        Button3->setEnabled(on);
    };
    Timer1.OnTimer();
}

void TfrmJinList::ShowRows() {
    // Clearing the tree would emit currentItemChanged and reset L.Selected to -1. Blocking the
    // signals keeps the selection, so that it can be put back at the end.
    const QSignalBlocker block(ListView1);
    ListView1->clear();
    for (int k = 0; k < 9; ++k) {
        auto* it = new QTreeWidgetItem(ListView1);
        it->setText(0, QString::number(k + 1));
        it->setText(1, QFileInfo(L.Paths[k]).fileName());
        it->setText(2, L.Paths[k]);
    }
    if (L.Selected >= 0) ListView1->setCurrentItem(ListView1->topLevelItem(L.Selected));
}

void TfrmJinList::Button1Click() {
    if (L.Selected < 0 || !P.OpenFile) return;
    const QString f = P.OpenFile(QStringLiteral("Choose a jingle"), QString(), QStringLiteral("Audio files (*)"));
    if (f.isEmpty()) return;
    // With the third row selected, the file goes into Paths[2] and ShowRows then highlights the
    // fourth row.
    L.Choose(f);
    ShowRows();
}

void TfrmJinList::Button4Click() {
    if (!P.OpenFile) return;
    const QString f = P.OpenFile(QStringLiteral("Load a jingles list"), PresetFolder(), kListFilter);
    if (f.isEmpty()) return;
    // Replaces all nine rows, blanking them when the file does not have nine lines. The profile
    // stays as it was until OK.
    L.Paths = ReadJingleListPreset(f);
    ShowRows();
}

void TfrmJinList::Button5Click() {
    if (!P.SaveFile) return;
    // Creates missing parent folders too, so the save dialog has a folder to start in.
    QDir().mkpath(PresetFolder());
    const QString f = P.SaveFile(QStringLiteral("Save the jingles list"), PresetFolder(), kListFilter);
    if (f.isEmpty()) return;
    QFile out(f);
    if (out.open(QIODevice::WriteOnly)) out.write(JingleListPresetBytes(L.Paths));
}

void TfrmJinList::Button6Click() {
    // Stored before the ports are called, so that whatever they read from the profile is already
    // new.
    L.StoreToProfile();
    for (int k = 1; k <= 9; ++k)
        if (P.SetMenuCaption) P.SetMenuCaption(k, QString::number(k) + u' ' + L.Paths[k - 1]);
    if (P.CheckJingles) P.CheckJingles();
    accept();
}

void SetJinListRunner(TJinListRunner runner) {
    Runner() = std::move(runner);
}

void ShowJingleList(TJinListPorts ports, QWidget* parent) {
    // Only ports left unset get the Qt dialogs, so a caller can replace either one alone.
    if (!ports.OpenFile)
        ports.OpenFile = [parent](const QString& caption, const QString& folder, const QString& filter) {
            return QFileDialog::getOpenFileName(parent, caption, folder, filter);
        };
    if (!ports.SaveFile)
        ports.SaveFile = [parent](const QString& caption, const QString& folder, const QString& filter) {
            QString f = QFileDialog::getSaveFileName(parent, caption, folder, filter);
            // "morning" becomes "morning.lst", while a name with any suffix, such as
            // "morning.txt", is kept.
            if (!f.isEmpty() && QFileInfo(f).suffix().isEmpty()) f += QStringLiteral(".lst");
            return f;
        };
    TfrmJinList d(std::move(ports), parent);
    TranslateWindow(&d, QStringLiteral("JinList.Captions"));
    PrepareDialog(&d);
    if (Runner())
        Runner()(d);
    else
        d.exec();
}

} // namespace kx
