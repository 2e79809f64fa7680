#pragma once
// Track bars on the native slider: TTBar adds mouse notifications (left
// press, left release, pointer move, right press) for the gain and volume
// sliders; TLBar is a labelled slider for a real number, with a caption
// label on its left and a value label on its right ("-6.0 dB"), the value
// range mapped onto the integer slider by 10^Prec. Main thread only.

#include "toolkit/kx_controls.h"

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>

namespace kx {

class TTBar : public QSlider {
    Q_OBJECT
public:
    explicit TTBar(QWidget* parent = nullptr);

    // The shift state passed is always empty; x and y are client coordinates.
    TKxMouseEvent OnMouseDown; // left button only
    TKxMouseEvent OnMouseUp;   // left button only
    TKxMouseMoveEvent OnMouseMove;
    TKxNotify OnMouseRight; // a right press; no OnMouseDown then
    // Every position change, by the user or the program.
    TKxNotify OnChange;

    // The native track bar's limits: a minimum above the maximum (or a
    // maximum below the minimum) is refused and the old limit kept.
    void SetMin(int v);
    void SetMax(int v);

protected:
    // A position change; TLBar updates its label here first.
    virtual void Changed();
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
};

// The value label's text: the value with prec decimals (the locale's
// decimal separator, no grouping), a blank and the unit; with showSign a
// value not below 0 gets a "+" in front ("+0.0 dB").
QString LBarValueText(double value, int prec, const QString& unit, bool showSign);

// Where the labels go in the slider's parent: both at slider top + (slider
// height div 2 − caption height div 2 − 2); the caption spacing pixels left
// of the slider, the value spacing pixels right of it.
struct TLBarLabelPlaces {
    QPoint Caption;
    QPoint Value;
};
TLBarLabelPlaces PlaceLBarLabels(const QRect& slider, QSize captionSize, int spacing);

class TLBar : public TTBar {
    Q_OBJECT
public:
    explicit TLBar(QWidget* parent = nullptr);
    ~TLBar() override;

    QString Caption() const;
    void SetCaption(const QString& caption);
    int LabelSpacing() const { return FLabelSpacing; }
    void SetLabelSpacing(int spacing);

    // The value: below MinValue it becomes MinValue (there is no upper
    // limit here); the slider takes value × 10^Prec rounded, which updates
    // the label when the position moves; then OnValueChange fires.
    float Value() const { return FValue; }
    void SetValue(float v);
    float MinValue() const { return FMinValue; }
    void SetMinValue(float v);
    float MaxValue() const { return FMaxValue; }
    void SetMaxValue(float v);
    int Prec() const { return FPrec; }
    void SetPrec(int p);
    QString Unit() const { return f_unit; }
    void SetUnit(const QString& unit);
    bool ShowSign() const { return FShowSign; }
    void SetShowSign(bool on);
    int Mult() const { return _mult; }

    TKxNotify OnValueChange;

    QLabel* CaptionLabel() const { return Label1.data(); }
    QLabel* ValueLabel() const { return Label2.data(); }
    // Sets the value from the position and shows it; fires OnValueChange.
    void UpdateValueLabel();

protected:
    void Changed() override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void PlaceLabels();
    void AdoptLabels();

    // Children of the slider's parent (of the slider until it has one),
    // freed with the slider.
    QPointer<QLabel> Label1; // caption
    QPointer<QLabel> Label2; // value
    int FLabelSpacing = 0;
    float FValue = 0;
    int _mult = 0;
    QString f_unit;
    int FPrec = 0;
    float FMaxValue = 0, FMinValue = 0;
    bool FShowSign = false;
};

} // namespace kx
