/*
 * Builds a settings dialog that works on the live settings object and list view, so there is no
 * apply step and nothing to roll back. The constructor fills the widgets from current values and
 * connects them to lambdas that write straight into FIni. Colour and font choices go through
 * SetListColor and SetListFont, which keep the samples and the list in step. Item spacing is the
 * exception, written by done(). FIni must outlive the dialog; with a null FList just the samples
 * change.
 */
#include "base/frm_baseopt.h"

#include "base/base_helpers.h"
#include "foundation/ov_baseini.h"
#include "toolkit/kx_listview.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace kx {

TOptFrm::TOptFrm(TBaseIni& ini, TKxListView* list, QWidget* parent) : QDialog(parent), FIni(ini), FList(list) {
    setObjectName(QStringLiteral("Options"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* v = new QVBoxLayout(this);
    // prop is captured by reference and refers to a member of FIni, so the connection stays valid
    // after this lambda returns. The clicked signal comes from the user's action and not from
    // setChecked().
    auto box = [this, v](QCheckBox*& cb, const char* name, const QString& caption, TBoolProp& prop) {
        cb = new QCheckBox(caption, this);
        cb->setObjectName(QLatin1String(name));
        cb->setChecked(prop());
        connect(cb, &QCheckBox::clicked, this, [&prop](bool on) { prop = on; });
        v->addWidget(cb);
    };
    box(cbNoEmptyTags, "cbNoEmptyTags", QStringLiteral("Не добавлять файлы с пустыми тегами"), FIni.NoEmptyTags);
    box(cbOverwriteCopy, "cbOverwriteCopy", QStringLiteral("Заменять файлы при копировании"), FIni.OverwriteCopy);
    box(cbOpenLastBase, "cbOpenLastBase", QStringLiteral("При загрузке открывать последнюю базу"), FIni.OpenLastBase);
    box(cbSetDateAdded, "cbSetDateAdded", QStringLiteral("Set \"Date added\" for newly added files"),
        FIni.SetDateAdded);

    auto* looks = new QFormLayout;
    btnColor = new QPushButton(this);
    btnColor->setObjectName(QStringLiteral("btnColor"));
    btnColor->setFixedSize(60, 22);
    lbFontSample = new QLabel(QStringLiteral("AaBb"), this);
    lbFontSample->setObjectName(QStringLiteral("lbFontSample"));
    // Without this the label would not paint the Window colour that SetListColor gives it.
    lbFontSample->setAutoFillBackground(true);
    // QLabel has no clicked signal, so eventFilter() catches the mouse release and opens the font
    // dialog.
    lbFontSample->installEventFilter(this);
    auto* lbBack = new QLabel(QStringLiteral("Background:"), this);
    lbBack->setObjectName(QStringLiteral("lbBackground"));
    auto* lbFont = new QLabel(QStringLiteral("Font:"), this);
    lbFont->setObjectName(QStringLiteral("lbFont"));
    looks->addRow(lbBack, btnColor);
    looks->addRow(lbFont, lbFontSample);
    v->addLayout(looks);
    // The samples start from what the list shows now. SetListColor finds the colour unchanged here
    // and leaves the list alone; the font goes straight to the sample because the list already has
    // it.
    if (FList) {
        SetListColor(FList->viewport()->palette().color(QPalette::Base));
        lbFontSample->setFont(FList->font());
    }
    connect(btnColor, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(btnColor->palette().color(QPalette::Button), this);
        if (c.isValid()) SetListColor(c);
    });

    auto* group = new QGroupBox(QStringLiteral("\"Filename\" column"), this);
    group->setObjectName(QStringLiteral("rgFilename"));
    auto* gv = new QVBoxLayout(group);
    const QString fnCaptions[3] = {QStringLiteral("Show full path"), QStringLiteral("Show file name and full path"),
                                   QStringLiteral("Show file name only")};
    auto* buttons = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        rbFn[i] = new QRadioButton(fnCaptions[i], group);
        rbFn[i]->setObjectName(QStringLiteral("rbFn%1").arg(i));
        // The button index doubles as the stored value: 0 full path, 1 name and path, 2 name
        // alone. A stored value outside 0 to 2 leaves the three buttons unchecked.
        rbFn[i]->setChecked(FIni.FnPlaylistColType() == i);
        buttons->addButton(rbFn[i], i);
        gv->addWidget(rbFn[i]);
    }
    connect(buttons, &QButtonGroup::idClicked, this, [this](int id) { FIni.FnPlaylistColType = id; });
    v->addWidget(group);

    auto* spacing = new QHBoxLayout;
    auto* lbSpacing = new QLabel(QStringLiteral("Item spacing"), this);
    lbSpacing->setObjectName(QStringLiteral("lbSpacing"));
    seSpacing = new QSpinBox(this);
    seSpacing->setObjectName(QStringLiteral("seSpacing"));
    seSpacing->setRange(0, 50);
    // A stored 80 shows as 50 and -3 as 0. Since done() writes the box back, closing the dialog
    // also stores the clamped value.
    seSpacing->setValue(std::clamp(int(FIni.ItemSpacing()), 0, 50));
    spacing->addWidget(lbSpacing);
    spacing->addWidget(seSpacing);
    spacing->addStretch();
    v->addLayout(spacing);

    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(btnClose);
    v->addLayout(h);
    TranslateBaseForm(this, QStringLiteral("Options.Captions"));
}

void TOptFrm::SetListColor(const QColor& c) {
    QPalette p = btnColor->palette();
    p.setColor(QPalette::Button, c);
    btnColor->setPalette(p);
    QPalette s = lbFontSample->palette();
    s.setColor(QPalette::Window, c);
    lbFontSample->setPalette(s);
    // The list's colour is read and set in its viewport's palette; an equal colour skips the
    // repaint.
    if (FList && c != FList->viewport()->palette().color(QPalette::Base)) {
        QPalette l = FList->viewport()->palette();
        l.setColor(QPalette::Base, c);
        FList->viewport()->setPalette(l);
        FList->viewport()->update();
    }
}

void TOptFrm::SetListFont(const QFont& f) {
    lbFontSample->setFont(f);
    if (FList) {
        FList->setFont(f);
        FList->UpdateLineHeight();
    }
}

bool TOptFrm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == lbFontSample && e->type() == QEvent::MouseButtonRelease) {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, lbFontSample->font(), this);
        // On cancel getFont() returns the starting font, so ok is what tells the two cases apart.
        if (ok) SetListFont(f);
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

// accept() and reject() both end here, so the Close button, Esc and the title bar store the
// spacing alike.
void TOptFrm::done(int r) {
    FIni.ItemSpacing = seSpacing->value();
    if (parentWidget()) parentWidget()->update();
    QDialog::done(r);
}

} // namespace kx
