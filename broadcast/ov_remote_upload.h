#pragma once
// The remote control's upload (a POST body): its header (the password as a
// 7-bit length and UTF-16LE text, then a 32-bit type) and the advertisement
// schedule package of type 1, unpacked into Temp/AdsRemote… of the data
// folder with the archive entry checks, its schedule and playlists rewritten
// to point into that folder. Any thread; the caller runs one at a time.

#include "broadcast/ov_remote_wire.h"

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace kx {

// The largest package unpacked.
constexpr int64_t kMaxAdsPackageBytes = int64_t(2) * 1024 * 1024 * 1024;

// Copies the rest of body to Temp/AdsRemote.zip, unpacks it into the first
// free Temp/AdsRemote, AdsRemote01, … folder (deleting old ones that can be
// deleted), rewrites Events.sdl and the playlists it names, and returns the
// path of Events.sdl. Throws ERemoteUpload on a refused or broken package.
QString UnpackSpotplannerPackage(QIODevice& body, const QString& dataFolder);

} // namespace kx
