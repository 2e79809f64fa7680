/*
 * Pure functions that turn strings, colours and images into new values and share no state, so no
 * call has to come before another. Parsing, history and address handling take text from outside
 * and fall back to zeros, dropped lines or an invalid URL instead of failing. Image greying
 * applies one colour formula pixel by pixel.
 */
#include "webbrowser/wb_rules.h"

namespace kx::web {

TWebCommandLine ParseWebCommandLine(const QStringList& args) {
    TWebCommandLine c;
    bool ok = false;
    if (args.size() >= 1) {
        const quint64 panel = args[0].toULongLong(&ok);
        if (ok) c.Panel = panel;
    }
    if (args.size() >= 2) {
        const int frame = args[1].toInt(&ok);
        // "-5" parses but is dropped, so Frame stays 0 or positive.
        if (ok && frame > 0) c.Frame = frame;
    }
    return c;
}

QStringList BrowserHistoryLines(const QString& history) {
    return history.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QString AddToBrowserHistory(const QString& history, const QString& address) {
    QStringList lines = BrowserHistoryLines(history);
    if (!address.isEmpty() && !lines.contains(address, Qt::CaseInsensitive)) lines.prepend(address);
    // Trims even when nothing was added, since the incoming text may already hold more than eight
    // lines.
    while (lines.size() > kBrowserHistoryLines)
        lines.removeLast();
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    return text;
}

QUrl NavigableUrl(const QString& address, QString* error) {
    const QString text = address.trimmed();
    // Tested first, because the scheme check below would refuse "about".
    if (text.compare(QStringLiteral("about:blank"), Qt::CaseInsensitive) == 0)
        return QUrl(QStringLiteral("about:blank"));
    // A local path such as "/tmp/a.html" becomes a file: URL here, which the scheme check then
    // refuses.
    const QUrl url = QUrl::fromUserInput(text);
    QString why;
    if (text.isEmpty())
        why = QStringLiteral("No address was given.");
    else if (!url.isValid())
        why = QStringLiteral("The address \"%1\" is not valid: %2").arg(text, url.errorString());
    else if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        why =
            QStringLiteral("The address \"%1\" cannot be opened here: only web addresses (http, https) are.")
                .arg(text);
    else if (url.host().isEmpty())
        why = QStringLiteral("The address \"%1\" names no server.").arg(text);
    if (why.isEmpty()) return url;
    // On success *error is left untouched, so callers judge by the returned URL.
    if (error) *error = why;
    return {};
}

int DisabledGrey(int r, int g, int b) {
    // Integer division truncates at both steps: (200, 100, 50) gives 350 / 3 = 116, then 58, then
    // 154.
    return ((r + g + b) / 3) / 2 + 96;
}

QImage DisabledImage(const QImage& image) {
    // This format stores each pixel as one QRgb with colour not multiplied by alpha, which the
    // cast and the formula below rely on.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int v = DisabledGrey(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
            line[x] = qRgba(v, v, v, qAlpha(line[x]));
        }
    }
    return grey;
}

} // namespace kx::web
