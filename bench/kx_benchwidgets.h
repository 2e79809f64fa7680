#pragma once
// The reference of window figures: the same Qt widgets made plainly. A plan
// is read from a window (one entry per child widget: its plain Qt class and
// the rows of a list, a tree or a combo box); a bare window is then made from
// the plan, every widget in one grid, the rows added one call each.

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

namespace kxbench {

struct TBareWidget {
    enum EKind { wkPlain, wkLabel, wkEdit, wkCheck, wkButton, wkCombo, wkList, wkTree } Kind = wkPlain;
    QStringList Rows;
};
using TBarePlan = std::vector<TBareWidget>;

// A widget that is a part of another one (a list's viewport, a combo box's
// popup, a spin box's edit, a scroll bar) is made by that one: the plan
// leaves it out. The pages inside a scroll area are planned.
inline bool PartOfAnother(const QWidget* w, const QWidget* window) {
    if (qobject_cast<const QScrollBar*>(w)) return true;
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QTextEdit*>(p) ||
            qobject_cast<const QPlainTextEdit*>(p))
            return true;
    return false;
}

inline TBarePlan PlanOf(const QList<const QWidget*>& windows) {
    TBarePlan plan;
    auto rows = [](auto count, auto text) {
        QStringList r;
        for (int i = 0; i < count; ++i)
            r << text(i);
        return r;
    };
    for (const QWidget* window : windows)
        for (const QWidget* w : window->findChildren<const QWidget*>()) {
            if (PartOfAnother(w, window) || w->isWindow()) continue;
            TBareWidget b;
            if (auto* c = qobject_cast<const QComboBox*>(w)) {
                b.Kind = TBareWidget::wkCombo;
                b.Rows = rows(c->count(), [c](int i) { return c->itemText(i); });
            } else if (auto* l = qobject_cast<const QListWidget*>(w)) {
                b.Kind = TBareWidget::wkList;
                b.Rows = rows(l->count(), [l](int i) { return l->item(i)->text(); });
            } else if (auto* t = qobject_cast<const QTreeWidget*>(w)) {
                b.Kind = TBareWidget::wkTree;
                b.Rows = rows(t->topLevelItemCount(), [t](int i) { return t->topLevelItem(i)->text(0); });
            } else if (qobject_cast<const QLabel*>(w))
                b.Kind = TBareWidget::wkLabel;
            else if (qobject_cast<const QLineEdit*>(w))
                b.Kind = TBareWidget::wkEdit;
            else if (qobject_cast<const QCheckBox*>(w))
                b.Kind = TBareWidget::wkCheck;
            else if (qobject_cast<const QPushButton*>(w))
                b.Kind = TBareWidget::wkButton;
            plan.push_back(std::move(b));
        }
    return plan;
}

inline std::unique_ptr<QWidget> BuildBare(const TBarePlan& plan) {
    auto window = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(window.get());
    int n = 0;
    for (const TBareWidget& b : plan) {
        QWidget* w = nullptr;
        switch (b.Kind) {
        case TBareWidget::wkLabel:
            w = new QLabel(QStringLiteral("Label"));
            break;
        case TBareWidget::wkEdit:
            w = new QLineEdit(QStringLiteral("Text"));
            break;
        case TBareWidget::wkCheck:
            w = new QCheckBox(QStringLiteral("Check"));
            break;
        case TBareWidget::wkButton:
            w = new QPushButton(QStringLiteral("Button"));
            break;
        case TBareWidget::wkCombo: {
            auto* c = new QComboBox;
            c->addItems(b.Rows);
            w = c;
            break;
        }
        case TBareWidget::wkList: {
            auto* l = new QListWidget;
            l->addItems(b.Rows);
            w = l;
            break;
        }
        case TBareWidget::wkTree: {
            auto* t = new QTreeWidget;
            for (const QString& r : b.Rows)
                new QTreeWidgetItem(t, QStringList{r});
            w = t;
            break;
        }
        case TBareWidget::wkPlain:
            w = new QWidget;
            break;
        }
        grid->addWidget(w, n / 8, n % 8);
        ++n;
    }
    return window;
}

// Shows the window and returns the ms until its first paint, -1 when it was
// not painted within 10 s.
inline double ShowToFirstPaintMs(QWidget& window) {
    struct TPaintSeen : QObject {
        bool Seen = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint) Seen = true;
            return QObject::eventFilter(o, e);
        }
    } paint;
    window.installEventFilter(&paint);
    QElapsedTimer t;
    t.start();
    window.show();
    while (!paint.Seen && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = paint.Seen ? double(t.nsecsElapsed()) / 1e6 : -1;
    window.removeEventFilter(&paint);
    return ms;
}

} // namespace kxbench
