#pragma once
// A playlist host of one page, the list a benchmark sets: nothing is
// streamed, posted or repainted, and no overlay holds the playlist down.

#include "playout/ov_playlisthost.h"
#include "toolkit/kx_listmodel.h"

#include <cstdint>

namespace kxbench {

class TOneListHost : public kx::IPlaylistHost {
public:
    kx::TKxListModel* List = nullptr;
    kx::IPlayoutStreams* Streams() override { return nullptr; }
    int PageCount() const override { return 1; }
    kx::TKxListModel* PageList(int index) const override { return index == 0 ? List : nullptr; }
    void PostMessage(uint32_t, intptr_t, intptr_t) override {}
    void RepaintList(kx::TKxListModel*) override {}
    int GetMinOverlayVolume() override { return 100; }
};

} // namespace kxbench
