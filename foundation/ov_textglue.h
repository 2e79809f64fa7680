#pragma once
// The text helpers of toolkit/kx_text.h that the foundation's stand-in
// header (kx_pending.h) does not offer yet. kx_text.h itself cannot be
// included beside the stand-ins (they declare RoundHalfEven differently);
// once the stand-ins are folded into the toolkit, include kx_text.h instead.

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace kx {
bool TryParseIsoDateTime(const QString& text, double& value);
QDateTime QDateTimeFromDays(double days);
int CompareNatural(const QString& a, const QString& b);
QString DecodeTextBytes(const QByteArray& bytes);
} // namespace kx
