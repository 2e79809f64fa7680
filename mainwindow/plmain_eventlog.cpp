// The event log panel (lvReport): its columns, the red error rows, the
// pop-up menu held back after a header click, the double click and "Copy".
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "mainwindow/plmain_menus.h"
#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_threads.h"

#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

namespace kx {

namespace {

const TVirtualItem* SelectedRow(TKxListView* lv) {
    const int i = lv->FirstSelected();
    return i >= 0 && i < lv->Count() ? lv->_items.Get(i) : nullptr;
}

} // namespace

QString RowFileName(TKxListModel* list, int index) {
    if (!list || index < 0 || index >= list->Count()) return {};
    return std::as_const(list->_items.Get(index)->SubItems)[5];
}

void SetUpEventLogPanel(TForm1& f) {
    TKxListView* lv = f.lvReport;
    static const struct {
        const char* Caption;
        int Width;
    } columns[] = {{"Time", 74}, {"Type", 1}, {"Title", 244}, {"FileName", 1}, {"Date", 75}};
    std::vector<TColumnRec> cols;
    for (const auto& c : columns) {
        TColumnRec r;
        r.Caption = QString::fromLatin1(c.Caption);
        r.Width = c.Width;
        cols.push_back(r);
    }
    lv->SetColumns(cols);
    lv->OnGetItemColors = [](TKxListView* view, int index, TKxItemColors& colors) {
        if (index < 0 || index >= view->Count() || !IsErrorLogRow(*view->_items.Get(index))) return;
        colors.Font = Qt::red;
        colors.Brush = QColorFromTColor(Profile().ListsColor());
    };
    lv->OnDblClick = [&f](TKxListView*) { f.lvReportDblClick(); };
    lv->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(lv, &QWidget::customContextMenuRequested, &f, [&f, lv](const QPoint& pos) {
        TForm1::TMenus& m = f.Menus();
        if (!m.LogGuard.MenuAllowed(GetTicks64())) return;
        f.LogMenuPopup();
        m.LogMenu->popup(lv->mapToGlobal(pos));
    });
    if (QHeaderView* h = lv->Header()) {
        h->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(h, &QWidget::customContextMenuRequested, &f,
                         [&f](const QPoint&) { f.Menus().LogGuard.HeaderRightClick(GetTicks64()); });
    }
}

void TForm1::lvReportDblClick() {
    const TVirtualItem* row = SelectedRow(lvReport);
    switch (LogRowDblClick(row)) {
    case TLogDblClick::OpenDatabaseLog:
        if (FMenus->OpenWithDesktop) FMenus->OpenWithDesktop(DatabaseLogFile(DataFolder()));
        break;
    case TLogDblClick::Prelisten:
        if (FMenus->ShowPrelisten) FMenus->ShowPrelisten(std::as_const(row->SubItems)[2], false, -1);
        break;
    case TLogDblClick::Nothing:
        break;
    }
}

void TForm1::LogMenuPopup() {
    const bool files = LogFileItemsVisible(SelectedRow(lvReport));
    FMenus->Openfilelocation1->setVisible(files);
    FMenus->Cuebench2->setVisible(files);
    FMenus->Copy1->setVisible(true);
}

void TForm1::Copy1Click() {
    if (const TVirtualItem* row = SelectedRow(lvReport))
        QGuiApplication::clipboard()->setText(LogRowCopyText(*row));
}

} // namespace kx
