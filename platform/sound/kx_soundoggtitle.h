#pragma once
// Titles carried inside an Ogg Vorbis stream, the way Ogg sources announce
// them to Icecast (its metadata page is not meant for Ogg mounts, and a
// title sent there while a mount reads its first pages can leave the mount
// dead).
//
// The encoder's pages pass through whole. After a title is set, the next
// page whose last packet ends on it ends the current link of the chain (its
// end-of-stream flag set), and a new link follows under a serial number of
// its own: the stream's own header packets again, the comment header
// carrying TITLE=, then the encoder's pages under the new serial (granule
// positions go on unchanged, as a listener joining late sees them). A title
// set while the headers are still arriving goes into those headers.
//
// Only Vorbis streams take titles: Icecast 2.4 shows no title of an Opus or
// FLAC mount, and players are slow to follow chained ones. Any other
// stream (another codec, several streams multiplexed, no Ogg at all) passes
// through byte for byte. Until a title is set the pages pass through byte
// for byte too.
//
// Not thread-safe: the caller serialises Put and SetTitle.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kx::sound {

class TOggTitleStream {
public:
    TOggTitleStream();
    ~TOggTitleStream();
    TOggTitleStream(const TOggTitleStream&) = delete;
    TOggTitleStream& operator=(const TOggTitleStream&) = delete;

    // Takes encoder output in pieces of any size; appends to out every page
    // that is ready to send (a partial page waits for the rest).
    void Put(const uint8_t* data, size_t bytes, std::string& out);
    // The title (UTF-8) of the next link. False when the stream takes no
    // titles (nothing changes then).
    bool SetTitle(const std::string& title);
    // False once the stream is known to take no titles.
    bool TakesTitles() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

// A title's bytes as UTF-8: valid UTF-8 stays, anything else is read in the
// system's ANSI code page (the form other servers are sent).
std::string TitleAsUtf8(const std::string& bytes);

} // namespace kx::sound
