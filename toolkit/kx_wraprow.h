#pragma once
// A row of controls side by side that goes on in a further row where its
// widget is too narrow for one (a tool bar in a narrow work zone): no
// control is cut or drawn over another. Main thread only.

#include <QtCore/QList>
#include <QtWidgets/QLayout>

namespace kx {

class TKxWrapRow : public QLayout {
public:
    explicit TKxWrapRow(QWidget* parent) : QLayout(parent) {}
    ~TKxWrapRow() override;
    void addItem(QLayoutItem* item) override { FItems.append(item); }
    int count() const override { return int(FItems.size()); }
    QLayoutItem* itemAt(int index) const override { return FItems.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in rows within rect (when place); the height used.
    int Arrange(const QRect& rect, bool place) const;
    QList<QLayoutItem*> FItems;
};

} // namespace kx
