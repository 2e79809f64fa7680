#pragma once
// TSchedulerColumnsFrm ("Select scheduler columns"): which columns of the
// scheduler list show. Works on the live list: a column ticked while hidden
// comes back 70 pixels wide at the end of the order, an unticked one gets
// width 0 at the front. Stores nothing itself (the profile keeps the list's
// widths and order). Main thread only.

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <vector>

class QListWidget;
class QPushButton;

namespace kx {

class TKxListView;

// The ten columns of the scheduler list, in form order (the rows' captions
// before the list's own headers replace them).
QStringList SchedulerColumnCaptions();

class TSchedulerColumnsFrm : public QDialog {
    Q_OBJECT
public:
    // list: the scheduler list; it outlives the dialog.
    TSchedulerColumnsFrm(QWidget* owner, TKxListView* list);

    // Shows the dialog modally on the list and frees it; true on OK.
    static bool ShowForm(TKxListView* list, QWidget* owner = nullptr);

    QListWidget* ListView1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr; // OK, Cancel

    // Applies the ticks to the list in one update.
    void Button1Click();

private:
    TKxListView* FList;
};

} // namespace kx
