#pragma once
// Inside the encoders: what the caster and the built-in server attach to.
#include "platform/sound/kx_soundcore.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace kx::sound {

// Takes the encoder's output (the encoder's reader thread). False: the sink
// died (the encoder reports it with its notification kind and drops it).
class IEncodeSink {
public:
    virtual ~IEncodeSink() = default;
    virtual bool Send(const uint8_t* data, size_t bytes) = 0;
    virtual DWORD DeathKind() const = 0;
    virtual void Close() = 0;
};

class TEncoder;
using TEncoderPtr = std::shared_ptr<TEncoder>;
// The encoder of a handle; null (error set) when there is none.
TEncoderPtr FindEncoder(DWORD handle);
// Attaches a sink (one caster and one server at most); the old one of the
// same slot is closed. slot 0: caster, 1: server.
void AttachSink(TEncoder& enc, int slot, std::shared_ptr<IEncodeSink> sink);
std::shared_ptr<IEncodeSink> GetSink(TEncoder& enc, int slot);
// Gives the built-in server's metadata a new title; false when the encoder
// has no server or it inserts no metadata.
bool SetServerTitle(TEncoder& enc, const std::string& title, const std::string& url);
// Counts bytes sent to the caster.
void AddCastCount(TEncoder& enc, uint64_t bytes);

// Initialises libcurl and libshout once. Any thread.
void NetInit();

// Fetches a URL with libcurl (certificates checked, http/https only) into
// text, with optional basic authentication. False on any failure (the
// reason in *error without the URL's secrets).
bool HttpGet(const std::string& url, const std::string& user, const std::string& pass, std::string& out,
             long* status = nullptr, long timeoutMs = 10000);

} // namespace kx::sound
