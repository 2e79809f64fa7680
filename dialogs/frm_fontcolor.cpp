/*
 * Runs a font picker made of Qt's own font dialog embedded in a larger window, with a colour
 * button and one OK/Cancel row below it. The caller's font is read when the window is built and
 * written only by Store, after OK, so a cancel leaves it alone. Until then the face and size live
 * in the embedded dialog and the colour in FColor.
 */
#include "dialogs/frm_fontcolor.h"

#include "dialogs/ov_pagecolors.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_settings.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

TFontColorDlg::TFontColorDlg(const TKxFont& font, bool effects, QWidget* owner)
    : QDialog(owner), FEffects(effects), FColor(font.Color()) {
    setObjectName(QStringLiteral("FontColorDlg"));
    setWindowTitle(QStringLiteral("Font"));
    auto* layout = new QVBoxLayout(this);
    // the font chooser as a part of this window, without its own buttons
    Fonts = new QFontDialog(ToQFont(font), this);
    Fonts->setObjectName(QStringLiteral("Fonts"));
    Fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // A QDialog is a top-level window even with a parent; the plain widget flag lets the layout
    // place it inside this one.
    Fonts->setWindowFlags(Qt::Widget);
    layout->addWidget(Fonts, 1);
    if (!effects) {
        // underline and strike-out are not offered
        for (QCheckBox* box : Fonts->findChildren<QCheckBox*>()) box->hide();
        // A group whose widgets are all check boxes, two out of two say, would be left as an empty
        // frame.
        for (QGroupBox* group : Fonts->findChildren<QGroupBox*>())
            if (group->findChildren<QCheckBox*>().size() == group->findChildren<QWidget*>().size()) group->hide();
    }
    btColor = new QPushButton(QStringLiteral("Colour..."), this);
    btColor->setObjectName(QStringLiteral("btColor"));
    btColor->setVisible(effects);
    auto* row = OkCancelRow(this, btOK, btCancel);
    row->insertWidget(0, btColor);
    layout->addLayout(row);
    SetColor(FColor);
    connect(btColor, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(ToQColor(FColor), this);
        // The colour is invalid when that dialog is cancelled, and the old one stays.
        if (c.isValid()) SetColor(FromQColor(c));
    });
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFontColorDlg::SetColor(TColor color) {
    FColor = color;
    QPalette pal = btColor->palette();
    pal.setColor(QPalette::ButtonText, ToQColor(color));
    btColor->setPalette(pal);
}

void TFontColorDlg::Store(TKxFont& out) const {
    // Read before FromQFont writes into out, because without effects the old flags are put back
    // below.
    const bool under = out.Style.Has(fsUnderline), strike = out.Style.Has(fsStrikeOut);
    FromQFont(Fonts->currentFont(), out);
    if (FEffects) {
        out.Color = FColor;
    } else {
        under ? out.Style.Include(fsUnderline) : out.Style.Exclude(fsUnderline);
        strike ? out.Style.Include(fsStrikeOut) : out.Style.Exclude(fsStrikeOut);
    }
}

bool PickFontWithColor(TKxFont& font, bool effects, QWidget* owner) {
    TModalDialog<TFontColorDlg> dlg(font, effects, owner);
    if (dlg.exec() != QDialog::Accepted) return false;
    dlg->Store(font);
    return true;
}

} // namespace kx
