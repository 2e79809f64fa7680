#pragma once
// The frame that shows one DSP chain: a checked list of its items and the
// buttons add, remove, up, down and configure (a double click configures
// too). The chain itself (TDSPChain) does the work; the frame shows it and
// asks. Also the dialog of the effects that can be added (TDSPListFrm, with
// the switches of the two plug-in kinds) and the plug-in folder dialog
// (TPluginFoldersFrm). Main thread only.

#include "dialogs/ov_dspchain.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kx {

class TDSPManagerFr : public QWidget {
    Q_OBJECT
public:
    explicit TDSPManagerFr(QWidget* owner = nullptr);

    QTreeWidget* lDSP;
    QPushButton *btDSPAdd, *btDSPRemove, *btDSPUp, *btDSPDown, *btDSPConfig;
    TDSPChain Chain;

    // Assigns the chain and fills the list.
    void SetDSPList(TDSPItemsC* list);
    void FillList();
    int Selected() const;
    // Where the chain's effects go, asked before every action (the host's
    // mixer may be made after the frame); unset: Chain.WorkChannel stays.
    std::function<DWORD()> ChannelSource;
    // Dialogs this frame opens run through here (tests drive them).
    std::function<int(QDialog&)> Exec;
    // Questions (yes/no, OK/Cancel); tests answer them.
    std::function<bool(const QString& text, const QString& caption)> Ask;

    void AddClick();
    void RemoveClick();
    void MoveClick(int delta);
    void ConfigClick();

private:
    void Sync();
    void ItemChanged(QTreeWidgetItem* row, int column);
    void Repaint();
    bool FFilling = false;
};

// The effects that can be added, and the switches of the plug-in kinds.
class TDSPListFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDSPListFrm(QWidget* owner = nullptr);
    ~TDSPListFrm() override;

    QListWidget* lvDSP;
    QCheckBox *chWinamp, *chVST;
    QPushButton* btFolders;
    std::function<bool(const QString& text, const QString& caption)> Ask;
    std::function<int(QDialog&)> Exec;

    void LoadList();
    // The entry of the selected row (after OK), or null.
    const TDSPItemC* SelectedDSP() const;
    const TDSPItemsC* Items() const { return FItems.get(); }

private:
    void SwitchClicked(QCheckBox* box);
    std::unique_ptr<TDSPItemsC> FItems;
};

// Where the plug-ins come from: the LADSPA folder (the program's, shown)
// and the LV2 ("VST") folder, which the operator may change.
class TPluginFoldersFrm : public QDialog {
    Q_OBJECT
public:
    explicit TPluginFoldersFrm(QWidget* owner = nullptr);
    QLineEdit *edDSPFolder, *edVSTFolder;
    QPushButton *btDSPBrowse, *btVSTBrowse, *btDSPOpen, *btVSTOpen;
    std::function<bool(const QString& text, const QString& caption)> Ask;
    // Opens a folder in the file manager (default: the desktop's).
    std::function<void(const QString& folder)> OpenFolder;
    void OpenVSTFolder();
    void accept() override;
};

} // namespace kx
