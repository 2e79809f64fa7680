#include "toolkit/kx_timebox.h"

#include <QtCore/QStringList>
#include <QtGui/QKeyEvent>

namespace kx {

namespace {

std::optional<QTime> FromFields(const QStringList& f) {
    if (f.isEmpty() || f.size() > 3) return std::nullopt;
    int v[3] = {0, 0, 0};
    for (int i = 0; i < f.size(); ++i) {
        // An empty trailing field is one still being typed ("9:").
        if (f[i].isEmpty() && i == f.size() - 1 && i > 0) break;
        bool ok = false;
        v[i] = f[i].toInt(&ok);
        if (!ok || f[i].size() > 2) return std::nullopt;
    }
    const QTime t(v[0], v[1], v[2]);
    return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
}

// Digits cut into fields: the first field takes `first` digits, the next
// ones two each.
QStringList Cut(const QString& digits, int first) {
    QStringList f{digits.left(first)};
    for (int i = first; i < digits.size(); i += 2)
        f << digits.mid(i, 2);
    return f;
}

} // namespace

std::optional<QTime> ParseTypedTime(const QString& typed) {
    const QString s = typed.trimmed();
    if (s.isEmpty()) return std::nullopt;
    if (s.contains(u':')) return FromFields(s.split(u':'));
    for (const QChar c : s)
        if (!c.isDigit()) return std::nullopt;
    if (s.size() > 6) return std::nullopt;
    if (auto t = FromFields(Cut(s, 2))) return t;
    // An odd count of digits may start with a one-digit hour ("958").
    return s.size() % 2 == 1 ? FromFields(Cut(s, 1)) : std::nullopt;
}

QString TimeOfDayFormat(const QString& localeFormat) {
    QString out;
    bool quoted = false;
    for (const QChar c : localeFormat) {
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        out += c;
    }
    return out.simplified();
}

TTimeBox::TTimeBox(QWidget* parent) : QTimeEdit(parent) {}

void TTimeBox::focusInEvent(QFocusEvent* e) {
    FTyped.clear();
    QTimeEdit::focusInEvent(e);
}

void TTimeBox::keyPressEvent(QKeyEvent* e) {
    const QString text = e->text();
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool timeChar = plain && text.size() == 1 && (text[0].isDigit() || text[0] == u':');
    if (timeChar || (plain && e->key() == Qt::Key_Backspace && !FTyped.isEmpty())) {
        if (timeChar)
            FTyped += text;
        else
            FTyped.chop(1);
        // A text that names no time yet (a sixth digit too many, "25")
        // leaves the time shown as it was.
        if (const auto t = ParseTypedTime(FTyped)) setTime(*t);
        e->accept();
        return;
    }
    // A modifier pressed on its own (Shift for ':') is part of typing.
    const int key = e->key();
    if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta &&
        key != Qt::Key_AltGr && key != Qt::Key_CapsLock)
        FTyped.clear();
    QTimeEdit::keyPressEvent(e);
}

// Tab leaves the box (a time box would step through its sections).
bool TTimeBox::focusNextPrevChild(bool next) {
    return QWidget::focusNextPrevChild(next);
}

} // namespace kx
