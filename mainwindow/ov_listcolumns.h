#pragma once
// A list view's columns as the profile's column layouts see them.
// Main thread only.

#include "foundation/ov_profile.h"
#include "toolkit/kx_listview.h"

namespace kx {

class TListColumns : public TColumnView {
public:
    explicit TListColumns(TKxListView& lv) : FLV(lv) {}
    int ColumnCount() const override { return FLV.ColumnCount(); }
    int ColumnWidth(int index) const override { return FLV.Columns().at(size_t(index)).Width; }
    void SetColumnWidth(int index, int width) override { FLV.SetColumnWidth(index, width); }
    std::vector<int> ColumnOrder() const override { return FLV.ColumnOrder(); }
    void SetColumnOrder(const std::vector<int>& order) override { FLV.SetColumnOrder(order); }

private:
    TKxListView& FLV;
};

} // namespace kx
