/*
 * Keeps row texts sparse and checks list indices before they reach a vector. The row list holds
 * bare pointers, so removing one and disposing of its row are separate acts; FullClear does both.
 * The clipboard is one such list inside a holder that disposes of its rows at exit, and
 * ClipboardCopyOf strips what ties a copy to its source list.
 */
#include "toolkit/kx_listitems.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kx {

namespace {
void CheckSubItem(int index) {
    if (index < 0 || index >= KX_SUBITEM_COUNT)
        throw std::out_of_range("Sub-item index out of bounds (" + std::to_string(index) + ")");
}
} // namespace

const QString& TSubItems::operator[](int index) const {
    CheckSubItem(index);
    // A read past the stored texts returns a reference to this one shared empty string, so reading
    // never grows the row.
    static const QString empty;
    return index < FTexts.size() ? FTexts.at(index) : empty;
}

QString& TSubItems::operator[](int index) {
    CheckSubItem(index);
    if (index >= FTexts.size()) FTexts.resize(index + 1);
    return FTexts[index];
}

bool TSubItems::operator==(const TSubItems& other) const {
    // Copies that still share one buffer are equal without comparing a text, which keeps AddUndo
    // cheap for unchanged rows.
    if (FTexts.constData() == other.FTexts.constData() && FTexts.size() == other.FTexts.size()) return true;
    for (int i = 0; i < Size; ++i)
        if ((*this)[i] != other[i]) return false; // a missing text equals an empty one
    return true;
}

void TPVItemList::Check(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

int TPVItemList::Add(PVItem item) {
    FList.push_back(item);
    return Count() - 1;
}

void TPVItemList::Insert(int index, PVItem item) {
    // Count itself is a valid place to insert: with 3 rows, 3 appends and 4 throws.
    if (index != Count()) Check(index);
    FList.insert(FList.begin() + index, item);
}

void TPVItemList::Delete(int index) {
    Check(index);
    FList.erase(FList.begin() + index);
}

void TPVItemList::Exchange(int index1, int index2) {
    Check(index1);
    Check(index2);
    std::swap(FList[size_t(index1)], FList[size_t(index2)]);
}

int TPVItemList::IndexOf(PVItem item) const {
    auto it = std::find(FList.begin(), FList.end(), item);
    return it == FList.end() ? -1 : int(it - FList.begin());
}

PVItem TPVItemList::Get(int index) const {
    Check(index);
    return FList[size_t(index)];
}

void TPVItemList::Put(int index, PVItem item) {
    Check(index);
    FList[size_t(index)] = item;
}

void TPVItemList::FullClear() {
    std::vector<PVItem> rows;
    // The list is already empty when the first row is deleted, so it never holds a pointer to a
    // disposed row.
    rows.swap(FList);
    for (PVItem p : rows)
        delete p;
}

void TPVItemList::InsertRange(int index, const std::vector<PVItem>& items) {
    if (index != Count()) Check(index);
    FList.insert(FList.begin() + index, items.begin(), items.end());
}

namespace {
struct TClipboardHolder {
    TPVItemList list;
    ~TClipboardHolder() { list.FullClear(); }
};
} // namespace

TPVItemList& ItemClipboard() {
    static TClipboardHolder holder;
    return holder.list;
}

void ClearItemClipboard() {
    ItemClipboard().FullClear();
}

TVirtualItemData ClipboardCopyOf(const TVirtualItemData& item) {
    TVirtualItemData c = item;
    c.Mark1 = false;
    c.Mark3 = false;
    c.PData = nullptr;
    c.EventObj = nullptr;
    // Set explicitly because "none" is -1, while the default value is 0.
    c.EventId = -1;
    return c;
}

} // namespace kx
