/*
 * Lays out the About window in code: a heading four points larger than the label's own font, the
 * version text and a default OK button that accepts the dialog.
 */
#include "base/frm_baseabout.h"

#include "toolkit/kx_text.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

TFrmAbout::TFrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(QStringLiteral("About Music Library"));
    auto* v = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Music Library"), this);
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    title->setFont(f);
    // The version is read from the running executable's own file, so there is no number to keep up
    // to date here. The label is a member with an object name, so it can be reached from outside.
    lbVersion = new QLabel(GetFileVersionText(QCoreApplication::applicationFilePath()), this);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(title);
    v->addWidget(lbVersion);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(ok);
    v->addLayout(h);
}

} // namespace kx
