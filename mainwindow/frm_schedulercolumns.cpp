#include "mainwindow/frm_schedulercolumns.h"

#include "foundation/ov_translate.h"
#include "library/frm_searchcolumns.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

namespace kx {

QStringList SchedulerColumnCaptions() {
    return {QStringLiteral("Run in"),      QStringLiteral("Date"),   QStringLiteral("Time"),
            QStringLiteral("Exact time"),  QStringLiteral("Overlay"), QStringLiteral("Music level"),
            QStringLiteral("Action"),      QStringLiteral("Name"),   QStringLiteral("Next run"),
            QStringLiteral("Week days")};
}

TSchedulerColumnsFrm::TSchedulerColumnsFrm(QWidget* owner, TKxListView* list) : QDialog(owner), FList(list) {
    setObjectName(QStringLiteral("SchedulerColumnsFrm"));
    setWindowTitle(QStringLiteral("Select scheduler columns"));
    ListView1 = new QListWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    QHBoxLayout* buttons = OkCancelRow(this, Button1, Button2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListView1, 1);
    layout->addLayout(buttons);
    resize(260, 300);

    // Row i stands for column i; the list's own (translated) headers
    // replace the built-in captions.
    const std::vector<TSearchColumnLine> lines =
        FList ? SearchColumnLines(FList->Columns()) : std::vector<TSearchColumnLine>{};
    const QStringList captions = SchedulerColumnCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        const bool known = size_t(i) < lines.size();
        auto* item = new QListWidgetItem(known ? lines[size_t(i)].Caption.left(1024) : captions[i], ListView1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(known && lines[size_t(i)].Checked ? Qt::Checked : Qt::Unchecked);
    }

    connect(Button1, &QPushButton::clicked, this, [this] {
        Button1Click();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    TranslateWindow(this, QStringLiteral("SchedulerColumnEditor.Captions"));
    PrepareDialog(this);
}

void TSchedulerColumnsFrm::Button1Click() {
    if (!FList) return;
    std::vector<bool> checked;
    for (int i = 0; i < ListView1->count(); ++i)
        checked.push_back(ListView1->item(i)->checkState() == Qt::Checked);
    ApplyColumnChecks(*FList, checked);
}

bool TSchedulerColumnsFrm::ShowForm(TKxListView* list, QWidget* owner) {
    TModalDialog<TSchedulerColumnsFrm> d(owner, list);
    return d.exec() == QDialog::Accepted;
}

} // namespace kx
