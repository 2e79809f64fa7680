#pragma once
// The row model of every list view: TVirtualItem (one row), TPVItemList (an
// ordered list of row pointers) and the process-wide item clipboard through
// which rows are copied between list views.
// Main thread only: nothing here is locked.

#include <QtCore/QList>
#include <QtCore/QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kx {

enum class TKxItemFlag : uint8_t { ifDuplicate = 0, ifNonExistent = 1 };

// A set of TKxItemFlag held in one byte (bit n = flag n).
class TKxItemFlags {
public:
    constexpr TKxItemFlags() = default;
    constexpr TKxItemFlags(std::initializer_list<TKxItemFlag> flags) {
        for (auto f : flags)
            Include(f);
    }
    constexpr bool Has(TKxItemFlag f) const { return (FBits >> unsigned(f)) & 1u; }
    constexpr void Include(TKxItemFlag f) { FBits = uint8_t(FBits | (1u << unsigned(f))); }
    constexpr void Exclude(TKxItemFlag f) { FBits = uint8_t(FBits & ~(1u << unsigned(f))); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr uint8_t Bits() const { return FBits; }
    constexpr bool operator==(const TKxItemFlags&) const = default;

private:
    uint8_t FBits = 0;
};

constexpr int KX_SUBITEM_COUNT = 26;

// The 26 column texts of a row (indices 0 to 25). Copies of a row share them
// until one side changes a text, so an undo snapshot or a clipboard copy of a
// row costs one reference, not 26 texts. Only as many texts as the highest
// one set are stored; the others read as empty. An index outside 0..25 throws
// std::out_of_range.
class TSubItems {
public:
    static constexpr int Size = KX_SUBITEM_COUNT;
    const QString& operator[](int index) const;
    // Write access: stores texts up to index and detaches them from other
    // copies of the row. Read through a const row where only reading.
    QString& operator[](int index);
    static constexpr int size() { return Size; }
    // Number of texts stored (the highest one set + 1, at most 26).
    int Stored() const { return int(FTexts.size()); }
    bool operator==(const TSubItems& other) const;

private:
    QList<QString> FTexts;
};

// The value of one row. Texts are QStrings: shared by reference counting and
// copied on change, so copying a row is cheap.
struct TVirtualItemData {
    QString Caption;        // first column
    TSubItems SubItems;     // columns 2 to 27; may hold "[~rating]"/"[~icon]"
    int32_t ImageIndex = 0; // image of the row; -1 none
    bool Mark1 = false;     // the marked row of its list view
    bool Mark3 = false;     // a second mark for the owner
    TKxItemFlags Flags;     // duplicate / file does not exist
    int32_t ItemID = 0;     // owner's id
    QString GroupName;      // group of the row; headers may end in "[#colour]"
    bool IsGroupHeader = false;
    bool IsGroupMinimized = false;
    int32_t StrmID = 0;    // playing stream bound to the row
    void* PData = nullptr; // owner data, not owned
    bool CheckedIntro = false;
    double TempStartTime = 0; // time of day, fraction of a day; 0 none
    double Expires = 0;       // date-time; 0 none
    double LastPlayed = 0;    // date-time
    bool PlayOnExpire = false;
    QString BroadcastTitle;
    QString OriginalTitle;
    int32_t CueIn = 0, FadeIn = 0, FadeOut = 0, CueOut = 0, Mix = 0; // ms into the track
    double Level = 0;
    QString Identifier;
    int64_t Duration = 0; // ms
    QString DTMFExit;
    // The scheduled event the row came from; not owned. Find the event by
    // EventId, never by comparing this address with live objects.
    const void* EventObj = nullptr;
    int32_t EventId = 0;   // -1 none
    int32_t ItemLevel = 0; // indentation, 7 px per level
    int32_t Listeners = 0; // -1 none

    bool operator==(const TVirtualItemData&) const = default;
};

// One row of a list view. Copying copies the value only.
struct TVirtualItem : TVirtualItemData {
    TVirtualItem() = default;
    TVirtualItem(const TVirtualItemData& d) : TVirtualItemData(d) {}
    TVirtualItem(const TVirtualItem& o) : TVirtualItemData(o) {}
    TVirtualItem& operator=(const TVirtualItem& o) {
        TVirtualItemData::operator=(o);
        return *this;
    }
    TVirtualItem& operator=(const TVirtualItemData& o) {
        TVirtualItemData::operator=(o);
        return *this;
    }

    // The copy held by the newest undo snapshot that saw this row, when the
    // row then had this value; lets the next snapshot share it instead of
    // copying again. Bookkeeping of the list view, not part of the value.
    std::shared_ptr<const TVirtualItemData> FUndoCopy;
};

using PVItem = TVirtualItem*;

// Comparison of two rows: negative, 0 or positive. Rows are passed const, so
// a comparison never detaches shared texts.
using TPVItemListSortCompareFunc = int (*)(const TVirtualItem* a, const TVirtualItem* b);

// An ordered list of row pointers. It does not own the rows, except that
// FullClear disposes of them; whoever removes a pointer decides whether to
// dispose of its row. Rows a list view or the clipboard disposes of must have
// been allocated with new. Index arguments outside 0..Count-1 throw
// std::out_of_range.
class TPVItemList {
public:
    TPVItemList() = default;
    ~TPVItemList() = default; // frees the pointers only
    TPVItemList(const TPVItemList&) = delete;
    TPVItemList& operator=(const TPVItemList&) = delete;

    int Add(PVItem item);
    // Inserts before index; index may equal Count.
    void Insert(int index, PVItem item);
    // Removes the pointer; the row stays alive.
    void Delete(int index);
    void Exchange(int index1, int index2);
    int IndexOf(PVItem item) const;
    PVItem Get(int index) const;
    void Put(int index, PVItem item);
    PVItem operator[](int index) const { return Get(index); }
    int Count() const { return int(FList.size()); }
    // Removes all pointers; the rows stay alive.
    void Clear() { FList.clear(); }
    // Disposes of every row, then removes all pointers.
    void FullClear();
    // Sorts the pointers (not stable). The same row always compares equal to
    // itself, so a comparison that forgets that case cannot upset the sort.
    template <class Compare> void SortList(Compare compare) {
        std::sort(FList.begin(), FList.end(), [&](PVItem a, PVItem b) {
            return a != b &&
                   compare(static_cast<const TVirtualItem*>(a), static_cast<const TVirtualItem*>(b)) < 0;
        });
    }

    // Bulk insert of the list view (one move of the tail for many rows).
    void InsertRange(int index, const std::vector<PVItem>& items);
    std::vector<PVItem>& Raw() { return FList; }
    const std::vector<PVItem>& Raw() const { return FList; }

private:
    void Check(int index) const;
    std::vector<PVItem> FList;
};

// The process-wide item clipboard: owns its rows. Created on first use and
// fully cleared at exit. Only the list views' copy and paste use it.
TPVItemList& ItemClipboard();
// Disposes of every row of the clipboard.
void ClearItemClipboard();

// A copy of a row as the clipboard holds it: marks, owner data and event
// link cleared, EventId -1; everything else kept.
TVirtualItemData ClipboardCopyOf(const TVirtualItemData& item);

} // namespace kx
