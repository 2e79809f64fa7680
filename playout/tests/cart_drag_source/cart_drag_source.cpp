// A file manager's part in the cart wall's drop tests: another X client
// whose window drags the files named on its command line as "text/uri-list"
// when the mouse is pressed on it and moved. It tells the test on standard
// output what it does: "ready X Y W H" (its place on the screen) once its
// window is mapped, "dragging" when the drag begins, "accepted" when the
// window under the pointer takes the files, "done copied" or "done ignored"
// when it ended. It runs until it is ended.
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>

namespace {

void Say(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class TSource final : public QWidget {
public:
    explicit TSource(QList<QUrl> urls) : Urls(std::move(urls)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override { Press = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (Dragging || !(e->buttons() & Qt::LeftButton)) return;
        if ((e->position().toPoint() - Press).manhattanLength() < QApplication::startDragDistance()) return;
        Dragging = true;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(Urls);
        drag->setMimeData(mime);
        // the window under the pointer has said it takes the files
        QObject::connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction a) {
            if (a != Qt::IgnoreAction) Say("accepted");
        });
        Say("dragging");
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        // the drop's target fetches the files after this: the program stays
        // until it is ended, as a file manager would
        Say(done == Qt::IgnoreAction ? "done ignored" : "done copied");
    }

private:
    QList<QUrl> Urls;
    QPoint Press;
    bool Dragging = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString& a : app.arguments().mid(1)) urls << QUrl::fromLocalFile(a);
    TSource w(urls);
    w.setWindowTitle(QStringLiteral("Drag source"));
    w.setGeometry(760, 80, 200, 150);
    w.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        if (!w.windowHandle() || !w.windowHandle()->isExposed()) return;
        poll.stop();
        const QRect r(w.mapToGlobal(QPoint(0, 0)), w.size());
        Say(QStringLiteral("ready %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toLatin1());
    });
    poll.start(10);
    return app.exec();
}
