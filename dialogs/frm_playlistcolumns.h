#pragma once
// "Select playlist columns": one tick per column of the playlist lists,
// read from the list shown now; OK applies the ticks to the list of every
// playlist tab. The main window stores the layout with the profile.
// Modal, made per use. Main thread only.

#include "dialogs/ov_playlistcolumns.h"

#include <QtWidgets/QDialog>

#include <functional>

class QListWidget;
class QPushButton;

namespace kx {

class TForm1;

class TPlaylistColumnsFrm : public QDialog {
public:
    // shown: the list of the tab shown now (may be null: every column
    // ticked); page(i): the list of page i or null.
    TPlaylistColumnsFrm(TKxListView* shown, std::function<TKxListView*(int)> page, QWidget* owner = nullptr);

    std::vector<bool> Ticks() const;
    // The ticks onto every playlist tab of the profile.
    void ApplyToPlaylists();

    // Opens it on the main window's lists; OK applies.
    static void ShowForm(TForm1& form);

    QListWidget* ListView1;
    QPushButton *Button1, *Button2;

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::function<TKxListView*(int)> FPage;
};

} // namespace kx
