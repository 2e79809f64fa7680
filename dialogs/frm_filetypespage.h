#pragma once
// The track categories page of the settings dialog: categories 2 and up of
// the edited profile, one list row each, and an editor for the selected
// one. Every change is made at once in the profile (Cancel keeps it);
// colours equal to the playlist font colour or background are stored as
// clNone so the category follows later changes of those. Main thread only.

#include "dialogs/ov_settingspage.h"
#include "toolkit/kx_color.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;

namespace kx {

class TFileTypesArray;
class TLBar;
class TPlFileType;
class TProfileStd;

// What the editor shows of a category; colours resolved (never clNone).
struct TFileTypeFields {
    QString Name, Id, Folder, TitleFormat, BedFilename;
    int IdentSearch = 0;
    TColor Color = 0, BackColor = 0;
    double AmpDb = 0, BedLevelDb = 0;
    bool DoNotSendTitle = false, IncludeInReport = false, CustomTitleFormat = false, VoiceTrack = false,
         UseBed = false, SkipAfterScheduled = false, SkipTwoOrMore = false;
};

class TFileTypesLogic {
public:
    // Categories below this index are never shown or changed here.
    static constexpr int kFirstShown = 2;
    explicit TFileTypesLogic(TProfileStd& profile) : FProfile(profile) {}

    // The captions of the rows (row r is category r + 2).
    QStringList Rows() const;
    int RowCount() const;
    // The editor's values of row r.
    TFileTypeFields Fields(int row) const;
    // Writes the editor's values into row r's category (clNone rules,
    // amplification truncated, bed level rounded, both kept in range).
    void Store(int row, const TFileTypeFields& fields);
    // The playlist font colour and background the category colours follow.
    TColor DefaultColor() const;
    TColor DefaultBackColor() const;
    // The colours a row is drawn with (text, background).
    TColor RowColor(int row) const;
    TColor RowBackColor(int row) const;
    // Appends a category "Type n" / ":FTypenn" (n the new count); its row.
    int Add();
    void Delete(int row);
    // The first row whose identifier is blank, or -1.
    int BlankIdRow() const;

private:
    TFileTypesArray& Types() const;
    TPlFileType& Type(int row) const;
    TProfileStd& FProfile;
};

class TFileTypesPageFr : public TSettingsPageFr {
public:
    explicit TFileTypesPageFr(ISettingsPageHost& host, QWidget* parent = nullptr);

    void LoadPage() override;
    bool CheckPage(QString& error) override;
    void SavePage() override {} // changes are made at once

    TFileTypesLogic& Logic() { return FLogic; }
    int SelectedRow() const;
    void SelectRow(int row);

    void FillFileTypeList();
    void ShowSelectedFileType();
    void StoreFileTypeEditor();
    void ResetColors();   // Button8
    void AddClick();      // BitBtn8
    void DeleteClick();   // BitBtn9
    void SelectFolder();  // btSelectFTFolder
    void SelectBed();     // btSelectFTBed
    void ChangeFontColor();
    void ChangeBackColor();
    // The 26 editor controls that follow the selection.
    QList<QWidget*> EditorControls() const;

    // Pickers (dialogs by default; tests answer): a colour (false when
    // cancelled), a folder, an audio file (empty when cancelled).
    std::function<bool(TColor& color)> PickColor;
    std::function<bool(QString& folder)> PickFolder;
    std::function<QString(const QString& start)> PickAudioFile;

    QListWidget* ListView1;
    QWidget* gbFileTypes;
    QLabel *Label30, *Label1, *Label2, *lbFTBroadcastTitle, *lb006, *lbFileTypeFolder, *Label3;
    QLineEdit *ed_Name, *ed_ID, *edFTTitleFormat, *edBedFilename, *edFileTypeFolder;
    QComboBox* cbIdentSearch;
    QLabel* Panel1; // preview "Abcd"
    TLBar *tb_adamp, *tbFTBedLevel;
    QCheckBox *chFileTypeReport, *chFTVoiceTrack, *chDoNotSendTitle, *chFTCustomTitleFmt, *chUseFTBed,
        *chFTSkipAfterEvent, *chFTSkipTwo;
    QPushButton *btSelectFTBed, *btSelectFTFolder, *Button8;
    QToolButton *BitBtn8, *BitBtn9;
    QMenu* PopupMenu1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetPreview(TColor color, TColor back);
    void RowsChanged();
    TFileTypesLogic FLogic;
    bool FLoading = false;
    TColor FPreviewColor = 0, FPreviewBack = 0;
};

} // namespace kx
