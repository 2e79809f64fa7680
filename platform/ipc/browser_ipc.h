#pragma once
// What player and the web page program (orvalis_webbrowser) share: the
// address-history block, the command line player starts the program with,
// the address record both send, and the numbers of their messages.
//
// The history block is shared memory of 2049 bytes: the history as text in
// the configured code page, addresses separated and ended by CR LF, at most
// 2046 bytes, then a zero byte. Whichever program starts first creates it.
// Its name carries the user id and the block is owner-only, so another
// user's block is never opened and never in the way.
//
// The frame of a web tab opens a message endpoint of its own; the program,
// started with the X11 id of the frame's host panel and that endpoint,
// puts its window into the panel and sends WM_BROWSER_ATTACH with its own
// endpoint (wParam) and its window's X11 id (lParam, 0 where none).
// Any thread for the block routines (they serialise themselves).

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <optional>

namespace kx::ipc {

constexpr int kBrowserHistoryBlockSize = 2049;
constexpr int kBrowserHistoryMaxText = 2046;

// ---- Messages (the message layer's numbers)
// program → frame (sent): the program runs; wParam its endpoint, lParam the
// X11 id of its window. The frame answers with the address and the size.
constexpr uint32_t WM_BROWSER_ATTACH = 0x8000;
// program → frame (posted): the history in the block has changed.
constexpr uint32_t WM_BROWSER_HISTORY_CHANGED = 0x8069;
// frame → program (posted): close now.
constexpr uint32_t WM_CLOSE_REQUEST = 0x8064;
// → program: place the window at 0, 0 with width wParam and height lParam.
constexpr uint32_t WM_BROWSER_SETSIZE = 0x8079;

// ---- The history block
// The block's name: the fixed one with the user id.
QString BrowserHistoryMappingName();
// Creates or opens the block (once; later calls keep it). False when it
// cannot be had: reading and writing then do nothing.
bool OpenBrowserHistoryMapping();
void CloseBrowserHistoryMapping();
bool BrowserHistoryMappingOpen();
// The bytes up to the first zero byte.
QByteArray ReadBrowserHistory();
// The first 2046 bytes of the text and a zero byte.
void WriteBrowserHistory(const QByteArray& ansiText);

// ---- The address record (copy-data, both directions)
constexpr uint32_t kBrowserAddressDwData = 1;
constexpr int kBrowserAddressDataSize = 255;
constexpr int kBrowserAddressMaxChars = 254;
// A length byte and at most 254 characters in the code page (empty: the
// configured one), in 255 bytes.
QByteArray EncodeBrowserAddress(const QString& address, const QByteArray& codePage = {});
// The address of a record; nothing for a dwData other than 1 or no data. A
// receiver takes at most min(L, size − 1) characters.
std::optional<QString> DecodeBrowserAddress(uint32_t dwData, const QByteArray& data,
                                            const QByteArray& codePage = {});

// ---- The command line: the program, then the host panel's X11 id (0 where
// none) and the frame's endpoint.
struct TBrowserCommand {
    QString Program;
    QStringList Arguments;
};
TBrowserCommand BrowserCommandLine(const QString& programFolder, quint64 panelWindow, int32_t frameEndpoint);

} // namespace kx::ipc
