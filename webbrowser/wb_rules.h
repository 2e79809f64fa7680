#pragma once
// The rules of the web page program that need no display: its command line,
// the shared address history, which addresses it goes to, and the grey of a
// disabled button image. Any thread.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <cstdint>

namespace kx::web {

// The command line player starts the program with: the X11 id of the tab's
// panel (decimal) and the endpoint of the tab's frame on the message layer.
// A missing or unreadable value is 0. Neither: the program closes at once;
// no frame: it sends nothing and is not put into a tab; no panel (a player
// that cannot embed windows): the page opens in a window of its own.
struct TWebCommandLine {
    quint64 Panel = 0;
    int32_t Frame = 0;
};
// args without the program itself.
TWebCommandLine ParseWebCommandLine(const QStringList& args);

// How many addresses the history keeps.
constexpr int kBrowserHistoryLines = 8;

// The history's lines (CR LF separated; empty lines dropped).
QStringList BrowserHistoryLines(const QString& history);
// The history after the user entered address: newest first, an address
// already present (compared without regard to case) keeps its place, at most
// eight lines, each ended by CR LF.
QString AddToBrowserHistory(const QString& history, const QString& address);

// Where an address typed or sent goes. An address without a scheme is read
// as the user's input ("radio.example" → http://radio.example); only http,
// https and about:blank are opened. Anything else gives an invalid URL and
// the reason in *error.
QUrl NavigableUrl(const QString& address, QString* error = nullptr);

// The grey that stands for a pixel in a disabled button image:
// ((R + G + B) div 3) div 2 + 96, 96 … 223.
int DisabledGrey(int r, int g, int b);
// The image with every pixel so greyed (alpha kept).
QImage DisabledImage(const QImage& image);

} // namespace kx::web
