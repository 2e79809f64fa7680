#pragma once
// TSearchColumnsFrm: shows and hides the columns of the search results. A
// column shown again comes back 70 pixels wide at the right end; a hidden one
// gets width 0 and moves to the front of the display order. Main thread only.

#include <QtWidgets/QDialog>

#include <vector>

class QListWidget;
class QPushButton;

namespace kx {

class TKxListView;
struct TColumnRec;

// What the dialog's lines say and what OK does, without a display.
struct TSearchColumnLine {
    QString Caption;
    bool Checked = false;
};
std::vector<TSearchColumnLine> SearchColumnLines(const std::vector<TColumnRec>& columns);
// Applies the checks to the widths and to order (column indices left to right).
void ApplySearchColumnLines(const std::vector<bool>& checked, std::vector<TColumnRec>& columns,
                            std::vector<int>& order);

// Applies the checks to the list's widths and order in one update, and
// repaints it.
void ApplyColumnChecks(TKxListView& list, const std::vector<bool>& checked);

class TSearchColumnsFrm : public QDialog {
    Q_OBJECT
public:
    // list: the result list whose columns the dialog shows; it outlives the dialog.
    TSearchColumnsFrm(QWidget* parent, TKxListView* list);

    QListWidget* clbColumns = nullptr;
    QPushButton *btOK = nullptr, *btCancel = nullptr;

    // OK: applies the checks to the list in one update.
    void btOKClick();

private:
    TKxListView* FList;
};

} // namespace kx
