#include "shell/frm_main.h"

#include "foundation/ov_settypes.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QTabWidget>

namespace kx {

// The columns of a playlist page: row number, start time, title, intro,
// outro, duration and file (the row's caption and its first sub-items).
void AddPlaylistColumns(TKxListView& lv) {
    const struct {
        const char* caption;
        int width;
    } cols[] = {{"#", 36},     {"Start", 60},    {"Title", 320}, {"Intro", 50},
                {"Outro", 50}, {"Duration", 60}, {"File", 260}};
    for (const auto& c : cols) {
        TColumnRec r;
        r.Caption = QString::fromLatin1(c.caption);
        r.Width = c.width;
        lv.AddColumn(r);
    }
}

// The columns of the event log lvReport; the event column gets eventWidth,
// the others otherWidth.
void AddEventLogColumns(TKxListView& lv, int eventWidth, int otherWidth) {
    for (const char* c : {"Time", "Kind", "Event", "Extra", "Date"}) {
        TColumnRec r;
        r.Caption = QString::fromLatin1(c);
        r.Width = QByteArray(c) == "Event" ? eventWidth : otherWidth;
        lv.AddColumn(r);
    }
}

QIcon ProgramIcon() {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(0x2E, 0x6F, 0xB5));
    g.setPen(Qt::NoPen);
    g.drawEllipse(2, 2, 28, 28);
    g.setBrush(Qt::white);
    g.drawEllipse(11, 11, 10, 10);
    return QIcon(p);
}

std::vector<TKxListView*> FillPlaylistPages(QTabWidget& pages, const TPlaylistTabs& tabs) {
    const QSignalBlocker block(&pages);
    while (pages.count() > 0) {
        QWidget* w = pages.widget(0);
        pages.removeTab(0);
        delete w;
    }
    std::vector<TKxListView*> lists;
    for (const TPlaylistTab& t : tabs) {
        if (t.TabType() == 0) {
            auto* lv = new TKxListView;
            lv->setObjectName(QStringLiteral("LV%1").arg(lists.size()));
            AddPlaylistColumns(*lv);
            pages.addTab(lv, t.Caption());
            lists.push_back(lv);
        } else {
            pages.addTab(new QWidget, t.Caption());
            lists.push_back(nullptr);
        }
    }
    return lists;
}

void RepaintPageList(const std::vector<TKxListView*>& lists, TKxListModel* list) {
    for (TKxListView* lv : lists)
        if (lv && static_cast<TKxListModel*>(lv) == list) lv->viewport()->update();
}

} // namespace kx
