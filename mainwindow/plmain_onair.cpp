// What the application's idle pass shows on the window: the on-air label
// beside the broadcast button and the mouse-over state of the image buttons.
#include "mainwindow/plmain_menus.h"
#include "toolkit/KxButton.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace kx {

void SetUpOnAirLabel(TForm1& f) {
    // Hidden (width 0) until the idle pass finds broadcasting and the
    // on-air display both switched on.
    f.lbOnAir = new QLabel(QStringLiteral("ON AIR"), f.Panel3);
    f.lbOnAir->setObjectName(QStringLiteral("lbOnAir"));
    f.lbOnAir->setAlignment(Qt::AlignCenter);
    f.lbOnAir->setAutoFillBackground(true);
    QFont bold = f.lbOnAir->font();
    bold.setBold(true);
    f.lbOnAir->setFont(bold);
    f.lbOnAir->setFixedWidth(0);
    f.lbOnAir->hide();
    if (auto* row = qobject_cast<QBoxLayout*>(f.Panel3->layout()))
        row->insertWidget(row->indexOf(f.tbBroadcastOn) + 1, f.lbOnAir);
}

int TForm1::OnAirLabelWidth() const {
    // The fixed width, also before the layout has given it to the label.
    return lbOnAir->isHidden() ? 0 : lbOnAir->maximumWidth();
}

void TForm1::SetOnAirLabelWidth(int width) {
    lbOnAir->setFixedWidth(std::max(0, width));
    lbOnAir->setVisible(width > 0);
}

void TForm1::SetOnAirLabelColors(uint32_t background, uint32_t text) {
    QPalette p = lbOnAir->palette();
    p.setColor(QPalette::Window, QColor::fromRgb(background));
    p.setColor(QPalette::WindowText, QColor::fromRgb(text));
    lbOnAir->setPalette(p);
}

void TForm1::RefreshImageButtons() {
    TMenus& m = *FMenus;
    // The list is made once; buttons made later are not in it.
    if (!m.ImageButtonsMade) {
        m.ImageButtonsMade = true;
        for (TKxButton* b : findChildren<TKxButton*>())
            m.ImageButtons.emplace_back(b);
    }
    for (const QPointer<TKxButton>& b : m.ImageButtons)
        if (b) b->UpdateState();
}

} // namespace kx
