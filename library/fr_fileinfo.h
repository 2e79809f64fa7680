#pragma once
// The file-information panel under the playlist: the tags of the selected
// row (or the playing track) in six editable fields, the file name, a
// technical line, the tag version and the cover. TFileInfoCore holds the
// logic; this frame shows it and passes the operator's edits back.

#include "library/fr_fileinfo_core.h"

#include <QtWidgets/QFrame>

#include <memory>

class QLabel;
class QLineEdit;
class QRadioButton;
class QMenu;

namespace kx {

class IFileInfoHost;
class TKxButton;

class TFileInfoFr : public QFrame {
    Q_OBJECT
public:
    explicit TFileInfoFr(IFileInfoHost* host, QWidget* parent = nullptr, QStringList helperArgs = {});
    ~TFileInfoFr() override;

    void UpdateFileInfo(bool force, int index);
    // Applies the window font (the technical line at most 9 points).
    void Initialize(const QFont& windowFont);
    void SetFieldColor(const QColor& color);
    void ClearInfo();

    TFileInfoCore& Core() { return *FCore; }
    TFileInfoFields Fields() const;
    // Clicking the cover: opens the cover view when there is a cover.
    void CoverClick();

    // Controls by their names.
    QLineEdit *title, *artist, *album, *year, *comm, *ComboBox1, *lbTagFileName;
    QLabel *lbTitle, *lbArtist, *lbAlbum, *lbYear, *lbComment, *lbGenre, *mpinfo;
    QRadioButton *rbID3v1, *rbID3v2;
    QWidget *PaintBox1, *B, *Panel1;
    TKxButton *btSaveTag2, *btDiscard;
    QMenu* PopupMenu1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowView();
    void LayoutControls();
    void Save();
    void EditCommand(int tag);
    QList<QLineEdit*> FieldEdits() const;

    std::unique_ptr<TFileInfoCore> FCore;
    bool FShowing = false; // the fields are being filled, not edited
};

} // namespace kx
