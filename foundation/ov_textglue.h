#pragma once
// Small text helpers of the playlist and report readers. The toolkit's
// kx_text offers the same (DecodeTextBytes, TryParseIsoDateTime), but its
// object cannot be linked beside the foundation's stand-ins (kx_pending)
// yet; these forward to Qt and the code page layer instead.

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kx {

// Text of a file: by its byte-order mark, else UTF-8 when valid, else the
// ANSI code page.
QString DecodeFileText(const QByteArray& bytes);
// "yyyy-mm-dd hh:nn:ss" as a day count; false when it does not parse.
bool ParseStoredDateTime(const QString& text, double& value);

} // namespace kx
