#pragma once
// The playlist column choice without a display: which of the playlist
// list's columns are shown (wider than 1 pixel), with the names the dialog
// lists, and the rule that applies the ticks to a list: a hidden column
// keeps its place in the list with width 0 and moves to the front of the
// display order; a column shown again gets 70 pixels at the end of the
// order. Main thread only.

#include "foundation/ov_profile.h"

#include <QtCore/QStringList>

#include <vector>

namespace kx {

class TKxListView;
class TPlaylistTabs;

// The 23 column names of the playlist lists, in index order.
QStringList PlaylistColumnDesignCaptions();

struct TColumnChoice {
    QString Caption;
    bool Visible = false;
    bool operator==(const TColumnChoice&) const = default;
};
// One entry per column of view: ticked when wider than 1 pixel, named by
// headers (the list's own, translated header texts, where present); items
// 18 ... 22 take the user-defined field names, "(user field %d)" where
// there is none.
std::vector<TColumnChoice> ReadColumnChoices(const TColumnView& view, const QStringList& headers,
                                             const QStringList& customFieldNames);
// Applies the ticks (for the columns both have) to one list.
void ApplyColumnChoices(TColumnView& view, const std::vector<bool>& ticks);
// Applies the ticks to every playlist tab (TabType 0) of tabs: page(i)
// gives the list of page i, or null when that page holds none.
void ApplyColumnChoicesToTabs(const TPlaylistTabs& tabs, const std::function<TKxListView*(int)>& page,
                              const std::vector<bool>& ticks);

// A playlist list as the column helpers see it.
class TListViewColumns final : public TColumnView {
public:
    explicit TListViewColumns(TKxListView& lv) : FLV(lv) {}
    int ColumnCount() const override;
    int ColumnWidth(int index) const override;
    void SetColumnWidth(int index, int width) override;
    std::vector<int> ColumnOrder() const override;
    void SetColumnOrder(const std::vector<int>& order) override;

private:
    TKxListView& FLV;
};

} // namespace kx
