/*
 * Builds a checkable list of the playlist columns and turns its ticks into column choices for the
 * lists of the profile's tabs. The constructor fills the rows, OK runs ApplyToPlaylists() and then
 * closes, and Cancel leaves the lists alone. Ticks carry no column names and are matched by
 * position, so the rows must stay in the order in which the choices were read.
 */
#include "dialogs/frm_playlistcolumns.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "mainwindow/plmain.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QListWidget>

namespace kx {

TPlaylistColumnsFrm::TPlaylistColumnsFrm(TKxListView* shown, std::function<TKxListView*(int)> page,
                                         QWidget* owner)
    : QDialog(owner), FPage(std::move(page)) {
    setObjectName(QStringLiteral("PlaylistColumnsFrm"));
    setWindowTitle(QStringLiteral("Select playlist columns"));
    ListView1 = new QListWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    std::vector<TColumnChoice> choices;
    if (shown) {
        QStringList headers;
        for (const TColumnRec& c : shown->Columns()) headers << c.Caption.left(1024);
        TListViewColumns cols(*shown);
        choices = ReadColumnChoices(cols, headers, CustomFieldNames());
    } else {
        for (const QString& c : PlaylistColumnDesignCaptions()) choices.push_back({c, true});
    }
    for (const TColumnChoice& c : choices) {
        auto* item = new QListWidgetItem(c.Caption, ListView1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(c.Visible ? Qt::Checked : Qt::Unchecked);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListView1, 1);
    layout->addLayout(OkCancelRow(this, Button1, Button2));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, [this] {
        ApplyToPlaylists();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    resize(280, 460);
    // Comes after resize(), since rect() must already have its final size: at 280 x 460 its centre
    // is (139, 229), so an owner centred on (499, 399) puts the dialog at (360, 170).
    if (owner) move(owner->geometry().center() - rect().center());
}

std::vector<bool> TPlaylistColumnsFrm::Ticks() const {
    std::vector<bool> t;
    for (int i = 0; i < ListView1->count(); ++i) t.push_back(ListView1->item(i)->checkState() == Qt::Checked);
    return t;
}

void TPlaylistColumnsFrm::ApplyToPlaylists() {
    ApplyColumnChoicesToTabs(*Profile().PlaylistTabs, FPage, Ticks());
}

void TPlaylistColumnsFrm::showEvent(QShowEvent* e) {
    TranslateWindow(this, QStringLiteral("PlaylistColumnEditor.Captions"));
    PrepareDialog(this);
    QDialog::showEvent(e);
}

void TPlaylistColumnsFrm::ShowForm(TForm1& form) {
    // The page callback holds form by reference, which works because the dialog does not outlive
    // this call. A page whose list is not a TKxListView comes back as null.
    TModalDialog<TPlaylistColumnsFrm> d(
        form.LV(), [&form](int i) { return dynamic_cast<TKxListView*>(form.PageList(i)); }, &form);
    d.exec();
}

} // namespace kx
