#pragma once
// Answers a modal dialog or a pop-up menu from inside its own event loop:
// the command that opens it runs, and the window is handled when it comes
// up, so no test waits on a question nobody answers. Main thread only.

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <functional>

namespace kx::test {

// Runs command; the first time find() gives a window while it runs (looked
// for every 5 ms of the event loop), answer() handles it. True when one came.
template <class W>
bool AnswerWhile(const std::function<W*()>& find, const std::function<void()>& command,
                 const std::function<void(W&)>& answer) {
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (W* w = find(); w && !seen) {
            seen = true;
            answer(*w);
        }
    });
    poll.start(5);
    command();
    poll.stop();
    return seen;
}

// A modal dialog of type D: answer() fills it in and presses one of its buttons.
template <class D>
bool AnswerModal(const std::function<void()>& command, const std::function<void(D&)>& answer) {
    return AnswerWhile<D>([] { return dynamic_cast<D*>(QApplication::activeModalWidget()); }, command,
                          answer);
}

// A pop-up menu: pick() looks at it (and may trigger an item); then it closes.
inline bool AnswerPopup(const std::function<void()>& command, const std::function<void(QMenu&)>& pick) {
    return AnswerWhile<QMenu>([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, command,
                              [&](QMenu& m) {
                                  pick(m);
                                  m.close();
                              });
}

} // namespace kx::test
