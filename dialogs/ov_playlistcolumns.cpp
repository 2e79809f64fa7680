/*
 * Reads which playlist columns are shown and applies a new choice, working through TColumnView so
 * that the rules do not depend on a real list. Visibility has no flag of its own: the width alone
 * tells it, and reading and applying use the same limit of 1 pixel. For the tabs, a short-lived
 * TListViewColumns wraps the list while the ticks are applied.
 */
#include "dialogs/ov_playlistcolumns.h"

#include "foundation/ov_settypes.h"
#include "toolkit/kx_listview.h"

namespace kx {

QStringList PlaylistColumnDesignCaptions() {
    return {"#",         "Start Time", "Title",     "Intro",      "Outro",       "Duration",
            "Filename",  "BPM",        "Rating",    "Playcount",  "Custom Mix",  "Prelisten",
            "Delete",    "Play",       "Insert Stop", "Listeners", "Last played", "Comment",
            "(Custom1)", "(Custom2)",  "(Custom3)", "(Custom4)",  "(Custom5)"};
}

std::vector<TColumnChoice> ReadColumnChoices(const TColumnView& view, const QStringList& headers,
                                             const QStringList& customFieldNames) {
    const QStringList design = PlaylistColumnDesignCaptions();
    std::vector<TColumnChoice> out;
    for (int i = 0; i < view.ColumnCount(); ++i) {
        TColumnChoice c;
        c.Visible = view.ColumnWidth(i) > 1;
        c.Caption = i < headers.size() ? headers[i] : (i < design.size() ? design[i] : QString());
        // The user field name replaces even a header text here. Column 20 with two names given has
        // k = 2 and becomes "(user field 3)".
        if (i >= 18 && i <= 22) {
            const int k = i - 18;
            c.Caption = k < customFieldNames.size() ? customFieldNames[k]
                                                     : QStringLiteral("(user field %1)").arg(k + 1);
        }
        out.push_back(c);
    }
    return out;
}

void ApplyColumnChoices(TColumnView& view, const std::vector<bool>& ticks) {
    // Where the counts differ, surplus columns or ticks are left alone.
    const int n = std::min(view.ColumnCount(), int(ticks.size()));
    std::vector<int> order = view.ColumnOrder();
    for (int i = 0; i < n; ++i) {
        const bool visible = view.ColumnWidth(i) > 1;
        if (ticks[size_t(i)]) {
            // A column already shown keeps its width and its place in the order.
            if (visible) continue;
            view.SetColumnWidth(i, 70);
            MoveToEnd(order, i);
        } else {
            view.SetColumnWidth(i, 0);
            // Columns hidden before are moved again too, so the hidden ones end up in descending
            // index order: hiding 1 and 2 of 0, 1, 2 gives 2, 1, 0.
            MoveToFront(order, i);
        }
    }
    // The order is edited in a local copy and handed over once, after the widths.
    view.SetColumnOrder(order);
}

void ApplyColumnChoicesToTabs(const TPlaylistTabs& tabs, const std::function<TKxListView*(int)>& page,
                              const std::vector<bool>& ticks) {
    for (int i = 0; i < tabs.Count(); ++i) {
        if (tabs[i].TabType() != 0) continue;
        TKxListView* lv = page ? page(i) : nullptr;
        if (!lv) continue;
        TListViewColumns cols(*lv);
        ApplyColumnChoices(cols, ticks);
        lv->viewport()->update();
    }
}

int TListViewColumns::ColumnCount() const {
    return FLV.ColumnCount();
}
int TListViewColumns::ColumnWidth(int index) const {
    return FLV.Columns().at(size_t(index)).Width;
}
void TListViewColumns::SetColumnWidth(int index, int width) {
    FLV.SetColumnWidth(index, width);
}
std::vector<int> TListViewColumns::ColumnOrder() const {
    return FLV.ColumnOrder();
}
void TListViewColumns::SetColumnOrder(const std::vector<int>& order) {
    FLV.SetColumnOrder(order);
}

} // namespace kx
