/*
 * Lets the operator choose which columns a list shows, with the width as the mark: 1 or less
 * counts as hidden. The dialog makes one check line per column and OK reads the checks back by
 * row, so row i must stay column i. ApplySearchColumnLines works out widths and order on copies,
 * which ApplyColumnChecks then puts into the list.
 */
#include "library/frm_searchcolumns.h"

#include "foundation/ov_profile.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

std::vector<TSearchColumnLine> SearchColumnLines(const std::vector<TColumnRec>& columns) {
    std::vector<TSearchColumnLine> lines;
    for (const TColumnRec& c : columns)
        lines.push_back({c.Caption, c.Width > 1});
    return lines;
}

void ApplySearchColumnLines(const std::vector<bool>& checked, std::vector<TColumnRec>& columns,
                            std::vector<int>& order) {
    for (size_t i = 0; i < checked.size() && i < columns.size(); ++i) {
        // A column that is checked and already visible keeps its width and place. Widths 120, 0,
        // 50 with checks yes, yes, no become 120, 70, 0, and the order 0, 1, 2 becomes 2, 0, 1.
        if (checked[i] && columns[i].Width <= 1) {
            columns[i].Width = 70;
            MoveToEnd(order, int(i));
        } else if (!checked[i]) {
            // Done for columns that were hidden before as well, so of several hidden ones the
            // highest index ends up first.
            columns[i].Width = 0;
            MoveToFront(order, int(i));
        }
    }
}

TSearchColumnsFrm::TSearchColumnsFrm(QWidget* parent, TKxListView* list) : QDialog(parent), FList(list) {
    setObjectName(QStringLiteral("SearchColumnEditor"));
    setWindowTitle(QStringLiteral("Select search columns"));
    auto* v = new QVBoxLayout(this);
    clbColumns = new QListWidget(this);
    clbColumns->setObjectName(QStringLiteral("clbColumns"));
    v->addWidget(clbColumns, 1);
    QHBoxLayout* buttons = OkCancelRow(this, btOK, btCancel);
    v->addLayout(buttons);
    // The list is changed before accept() ends the dialog, so the caller finds the new columns in
    // place.
    connect(btOK, &QPushButton::clicked, this, [this] {
        btOKClick();
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    if (FList)
        for (const TSearchColumnLine& line : SearchColumnLines(FList->Columns())) {
            auto* item = new QListWidgetItem(line.Caption, clbColumns);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(line.Checked ? Qt::Checked : Qt::Unchecked);
        }
    resize(260, 300);
    PrepareDialog(this);
    TranslateWindow(this, QStringLiteral("SearchColumnEditor.Captions"));
}

void ApplyColumnChecks(TKxListView& list, const std::vector<bool>& checked) {
    std::vector<TColumnRec> columns = list.Columns();
    std::vector<int> order = list.ColumnOrder();
    ApplySearchColumnLines(checked, columns, order);
    list.Lock();
    for (size_t i = 0; i < columns.size(); ++i)
        list.SetColumnWidth(int(i), columns[i].Width);
    list.SetColumnOrder(order);
    list.Unlock();
    list.viewport()->update();
}

void TSearchColumnsFrm::btOKClick() {
    // Without a list the dialog has no lines, and OK merely closes it.
    if (!FList) return;
    std::vector<bool> checked;
    for (int i = 0; i < clbColumns->count(); ++i)
        checked.push_back(clbColumns->item(i)->checkState() == Qt::Checked);
    ApplyColumnChecks(*FList, checked);
}

} // namespace kx
