#pragma once
// The page component of a SEARCH tab of the work zones: a search panel that
// fills the page, with the choices the zones save and load. Main thread only.

#include "mainwindow/ov_zoneframes.h"

#include <QtWidgets/QFrame>

namespace kx {

class ISearchHost;
class TProfileStd;
class TSearchFr;

// The left strip's search panel and the profile keys it keeps: its columns,
// field choice, sort direction, library, source, folder and options.
void StoreSearchPanel(const TSearchFr& panel, TProfileStd& profile);
// Applies them after a load; columns only when the layout has as many
// entries as the result list has columns.
void ApplySearchPanel(TSearchFr& panel, const TProfileStd& profile);

class TSearchTabFr : public QFrame, public ISearchTabFrame {
    Q_OBJECT
public:
    TSearchTabFr(QWidget* parent, ISearchHost* host);

    TSearchFr* Frame() const { return FFrame; }

    int SearchFieldIndex() const override;
    void SetSearchFieldIndex(int index) override;
    int SearchSortDir() const override;
    void SetSearchSortDir(int dir) override;
    QStringList Libraries() const override;
    QString LibraryText() const override;
    void SetLibraryIndex(int index) override;
    bool ReadInfo() const override;
    void SetReadInfo(bool on) override;
    bool SortResults() const override;
    void SetSortResults(bool on) override;
    bool FolderSource() const override;
    void ClickFolderSource() override;
    QString Folder() const override;
    void SetFolder(const QString& folder) override;
    void StoreColumns(TMyColumns& cols) const override;
    void ApplyColumns(const TMyColumns& cols) override;

private:
    TSearchFr* FFrame;
};

} // namespace kx
