#pragma once
// TNotepadFr: the notes tab, a small rich-text editor for the operator's
// scripts, announcements and phone numbers. Its text lives in the tab's
// NotepadContents as RTF (plain text is taken too and becomes an
// unformatted note); it can be opened from and saved to RTF or text files,
// formatted with a small tool bar, and filled by the scheduler's "notepad"
// command (LoadTextOrFile). Files the tool bar saves are written atomically.
// Main thread only.

#include "mainwindow/ov_zoneframes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtWidgets/QFrame>

#include <functional>
#include <optional>

class QComboBox;
class QMenu;
class QAction;
class QTextEdit;
class QToolButton;

namespace kx {

class TPlaylistTab;

// Text from a file's bytes by its byte-order mark: UTF-8 or UTF-16 with a
// mark, otherwise the code page (empty: the configured one).
QString TextByByteOrderMark(const QByteArray& bytes, const QByteArray& codePage = {});

class TNotepadFr : public QFrame, public ITabSettingsFrame {
    Q_OBJECT
public:
    explicit TNotepadFr(QWidget* parent = nullptr);

    TPlaylistTab* T = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    QWidget* Panel1 = nullptr;
    QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *SpeedButton3 = nullptr,
                *SpeedButton4 = nullptr, *SpeedButton5 = nullptr, *SpeedButton6 = nullptr,
                *SpeedButton7 = nullptr, *SpeedButton8 = nullptr, *SpeedButton9 = nullptr;
    QComboBox *cbFont = nullptr, *cbFontSize = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *Undo1 = nullptr, *Cut1 = nullptr, *Copy1 = nullptr, *Paste1 = nullptr, *Delete1 = nullptr,
            *SelectAll1 = nullptr;
    // The code page of TXT files and of "\'hh" in RTF (empty: the configured one).
    QByteArray CodePage;

    // OpenDialog1 / SaveDialog1 and the error box, answered by tests.
    // ChooseSaveFile gives the file and the filter chosen (1 RTF, 2 TXT).
    std::function<std::optional<QString>()> ChooseOpenFile;
    std::function<std::optional<std::pair<QString, int>>()> ChooseSaveFile;
    std::function<void(const QString& text, const QString& caption)> ShowError;

    // ---- ITabSettingsFrame
    void SetTab(TPlaylistTab* tab) override { T = tab; }
    void LoadSettings() override;
    void SaveSettings() override;

    void Init();
    void LoadTextOrFile(const QString& f);
    QString GetRichText() const;
    // RTF as RTF, anything else as plain text; all text in the active
    // style's text colour.
    void SetRichText(const QString& text);
    void OpenTextFile();
    // The save button; false when nothing was written.
    bool SaveButtonClick();

    // The tool bar.
    void SpeedButton2Click(); // bold
    void SpeedButton1Click(); // italic
    void SpeedButton3Click(); // underline
    void SpeedButton6Click(); // bullets
    void SetAlignment(Qt::Alignment a);
    void cbFontChange();
    void cbFontSizeChange();
    void PopupMenu1Popup();

private:
    void ToggleCharFlag(int which);
};

// The sizes of cbFontSize.
const QStringList& NotepadFontSizes();
// The installed font families, each once, without the foundry.
QStringList NotepadFontFamilies();

} // namespace kx
