/*
 * Extends the native integer slider with mouse notifications and, in TLBar, a real value shown
 * between two labels. A position change travels from Qt's valueChanged signal to the virtual
 * Changed, where TLBar recomputes its value and label text before OnChange runs. The factor _mult
 * ties value to position; it is 0 until SetPrec, and until then each value set lands on position
 * 0. The labels are not drawn by the slider, so its move, resize and parent events place them
 * again.
 */
#include "toolkit/TBar.h"

#include "toolkit/kx_text.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>

#include <cmath>

namespace kx {

// ---- TTBar -------------------------------------------------------------------

TTBar::TTBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 10); // the native track bar's defaults
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    connect(this, &QAbstractSlider::valueChanged, this, [this] { Changed(); });
}

void TTBar::Changed() {
    if (OnChange) OnChange();
}

// Qt's setMinimum would raise the maximum to keep the range valid; the test prevents that. Equal
// limits are accepted.
void TTBar::SetMin(int v) {
    if (v <= maximum()) setMinimum(v);
}

void TTBar::SetMax(int v) {
    if (v >= minimum()) setMaximum(v);
}

void TTBar::mousePressEvent(QMouseEvent* e) {
    // QSlider never sees a right press, and accepting it keeps it from the parent.
    if (e->button() == Qt::RightButton) {
        e->accept();
        if (OnMouseRight) OnMouseRight();
        return;
    }
    QSlider::mousePressEvent(e);
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton && OnMouseDown)
        OnMouseDown(Qt::LeftButton, Qt::NoModifier, pos.x(), pos.y());
}

void TTBar::mouseReleaseEvent(QMouseEvent* e) {
    QSlider::mouseReleaseEvent(e);
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton && OnMouseUp)
        OnMouseUp(Qt::LeftButton, Qt::NoModifier, pos.x(), pos.y());
}

void TTBar::mouseMoveEvent(QMouseEvent* e) {
    QSlider::mouseMoveEvent(e);
    const QPoint pos = e->position().toPoint();
    if (OnMouseMove) OnMouseMove(Qt::NoModifier, pos.x(), pos.y());
}

// ---- TLBar -------------------------------------------------------------------

QString LBarValueText(double value, int prec, const QString& unit, bool showSign) {
    QString number = QString::number(value, 'f', std::max(0, prec));
    const QString point = QLocale().decimalPoint();
    // QString::number writes a point in every locale; where the comma is used, "2.5" becomes "2,5"
    // here.
    if (point != QLatin1String(".")) number.replace(QLatin1Char('.'), point);
    QString text = number + QLatin1Char(' ') + unit;
    if (showSign && value >= 0) text.prepend(QLatin1Char('+'));
    return text;
}

TLBarLabelPlaces PlaceLBarLabels(const QRect& slider, QSize captionSize, int spacing) {
    const int d = slider.height() / 2 - captionSize.height() / 2 - 2;
    // A slider at (100, 20) sized 200 × 24, a 40 × 16 caption and spacing 4 give d = 12 − 8 − 2 =
    // 2: caption at (56, 22), value at (304, 22).
    return {{slider.left() - captionSize.width() - spacing, slider.top() + d},
            {slider.left() + slider.width() + spacing, slider.top() + d}};
}

TLBar::TLBar(QWidget* parent) : TTBar(parent) {
    QWidget* host = parentWidget() ? parentWidget() : this;
    Label1 = new QLabel(QStringLiteral("Caption"), host); // freed with the slider
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->adjustSize();
    Label2 = new QLabel(host);
    if (host == this) {
        Label1->hide();
        Label2->hide();
    }
    setTickPosition(QSlider::NoTicks);
    UpdateValueLabel();
    PlaceLabels();
}

TLBar::~TLBar() {
    // The labels live in the parent; they go with the slider.
    delete Label1.data();
    delete Label2.data();
}

QString TLBar::Caption() const {
    return Label1 ? Label1->text() : QString();
}

void TLBar::SetCaption(const QString& caption) {
    if (!Label1) return;
    Label1->setText(caption);
    Label1->adjustSize();
    PlaceLabels();
}

void TLBar::SetLabelSpacing(int spacing) {
    FLabelSpacing = spacing;
    PlaceLabels();
}

void TLBar::SetValue(float v) {
    if (v < FMinValue) v = FMinValue;
    FValue = v;
    // With Prec 1, 2.34 becomes position 23. If the slider moves, Changed runs inside this call,
    // sets FValue to 2.3 and fires OnValueChange a first time; if it already stood at 23, FValue
    // stays 2.34.
    setValue(int(RoundHalfEven(double(v) * _mult)));
    if (OnValueChange) OnValueChange();
}

void TLBar::SetMinValue(float v) {
    FMinValue = v;
    SetMin(int(RoundHalfEven(double(v) * _mult)));
}

void TLBar::SetMaxValue(float v) {
    FMaxValue = v;
    SetMax(int(RoundHalfEven(double(v) * _mult)));
}

void TLBar::SetPrec(int p) {
    FPrec = p;
    _mult = int(RoundHalfEven(std::pow(10.0, p)));
    // The maximum goes first to make room for a rising minimum: from 0 to 0, a new minimum of 200
    // is accepted only once the maximum is 300.
    SetMax(int(RoundHalfEven(double(_mult) * FMaxValue)));
    SetMin(int(RoundHalfEven(double(_mult) * FMinValue)));
}

void TLBar::SetUnit(const QString& unit) {
    f_unit = unit;
    UpdateValueLabel();
}

void TLBar::SetShowSign(bool on) {
    FShowSign = on;
    UpdateValueLabel();
}

void TLBar::UpdateValueLabel() {
    // Avoids dividing by 0 before SetPrec; the value then reads as the slider's maximum.
    FValue = _mult == 0 ? float(maximum()) : float(double(value()) / _mult);
    if (Label2) {
        Label2->setText(LBarValueText(FValue, FPrec, f_unit, FShowSign));
        Label2->adjustSize();
    }
    if (OnValueChange) OnValueChange();
}

void TLBar::Changed() {
    UpdateValueLabel();
    TTBar::Changed();
}

void TLBar::PlaceLabels() {
    if (!Label1 || !Label2) return;
    const TLBarLabelPlaces at = PlaceLBarLabels(geometry(), Label1->size(), FLabelSpacing);
    Label1->move(at.Caption);
    Label2->move(at.Value);
}

void TLBar::AdoptLabels() {
    QWidget* parent = parentWidget();
    if (!parent || !Label1 || !Label2) return;
    Label1->setParent(parent);
    Label2->setParent(parent);
    // setParent hides a widget, so both labels must be shown again.
    Label1->show();
    Label2->show();
    PlaceLabels();
}

void TLBar::moveEvent(QMoveEvent* e) {
    TTBar::moveEvent(e);
    PlaceLabels();
}

void TLBar::resizeEvent(QResizeEvent* e) {
    TTBar::resizeEvent(e);
    PlaceLabels();
}

void TLBar::changeEvent(QEvent* e) {
    TTBar::changeEvent(e);
    if (e->type() == QEvent::ParentChange) AdoptLabels();
}

} // namespace kx
