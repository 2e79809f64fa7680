#pragma once
// TzebStatusBar: an owner-drawn status bar with panels that can be sunken,
// raised, flat-framed or borderless, each with its colours, alignment,
// optional 16-pixel image, fit-to-content width and its own click, double
// click and hint; one panel can be a spring that takes the remaining width;
// panels can be drawn by the owner. The size grip is the style's grip; a press in it starts the window
// manager's resize from the bottom-right corner. The main window's status
// bar is one.
//
// The panels and their layout need no display (TzebStatusPanels,
// LayoutStatusPanels); the bar paints and routes the mouse. Main thread only.

#include "toolkit/kx_controls.h"
#include "toolkit/kx_listdraw.h" // TKxImageList

#include <functional>
#include <memory>
#include <vector>

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace kx {

enum class TzebPanelBevelStyle { pbsSunkenBorder, pbsNoBorder, pbsRaisedBorder, pbsFlatBorder };
enum class TzebPanelDrawStyle { pdsText, pdsOwnerDraw };

// A rectangle as the layout gives it: right and bottom are exclusive.
struct TzebRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(QPoint p) const { return p.x() >= Left && p.x() < Right && p.y() >= Top && p.y() < Bottom; }
    QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
    bool operator==(const TzebRect&) const = default;
};

class TzebStatusBar;
class TzebStatusPanel;
class TzebStatusPanels;

class TzebPanelColors {
public:
    explicit TzebPanelColors(TzebStatusPanel* owner = nullptr);
    // Each setter reports the panel changed when the value differs.
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& c);
    QColor BorderShadowColor() const { return FBorderShadowColor; }
    void SetBorderShadowColor(const QColor& c);
    QColor BorderHighLightColor() const { return FBorderHighLightColor; }
    void SetBorderHighLightColor(const QColor& c);
    QColor FlatBorderColor() const { return FFlatBorderColor; }
    void SetFlatBorderColor(const QColor& c);
    void Assign(const TzebPanelColors& other);

private:
    void Set(QColor& field, const QColor& c);
    QColor FBackColor, FBorderShadowColor, FBorderHighLightColor, FFlatBorderColor;
    TzebStatusPanel* FOwner;
};

using TzebPanelEvent = std::function<void(TzebStatusPanel& panel)>;

class TzebStatusPanel {
public:
    explicit TzebStatusPanel(TzebStatusPanels* collection);
    TzebStatusPanel(const TzebStatusPanel&) = delete;
    TzebStatusPanel& operator=(const TzebStatusPanel&) = delete;

    // Setters report the panel changed when the value differs (the bar
    // re-measures it and repaints); Hint and Tag only store.
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment a);
    TzebPanelBevelStyle Bevel() const { return FBevel; }
    void SetBevel(TzebPanelBevelStyle b);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int i);
    TzebPanelDrawStyle Style() const { return FStyle; }
    void SetStyle(TzebPanelDrawStyle s);
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    int Width() const { return FIdealWidth; }
    void SetWidth(int w);
    const QString& Text() const { return FText; }
    void SetText(const QString& t);
    bool FitToContent() const { return FFitToContent; }
    void SetFitToContent(bool on);
    // Only one panel is a spring: setting it clears it on the others.
    bool Spring() const { return FSpring; }
    void SetSpring(bool on);
    QString Hint;
    int Tag = 0;
    TzebPanelColors& Colors() { return FColors; }
    const TzebPanelColors& Colors() const { return FColors; }
    void SetColors(const TzebPanelColors& c) { FColors.Assign(c); }

    // The content width: text width + 12, + 16 with an image.
    int MinWidth() const { return FMinWidth; }
    // Where the panel was last laid out, in bar client coordinates.
    TzebRect GetPanelRect() const { return FPanelRect; }
    int Index() const;
    // The text, or "TzebStatusPanel" when it is empty (for designers).
    QString DisplayName() const;
    void Assign(const TzebStatusPanel& other);

    TzebPanelEvent OnClick;
    TzebPanelEvent OnDblClick;
    TzebPanelEvent OnHint;

    void Changed();

private:
    friend class TzebStatusPanels;
    friend class TzebStatusBar;
    bool FSpring = false;
    bool FFitToContent = false;
    int FIdealWidth = 50;
    int FMinWidth = 50;
    int FImageIndex = -1;
    QString FText;
    TzebRect FPanelRect;
    Qt::Alignment FAlignment = Qt::AlignLeft;
    TzebPanelBevelStyle FBevel = TzebPanelBevelStyle::pbsSunkenBorder;
    bool FVisible = true;
    TzebPanelColors FColors;
    TzebPanelDrawStyle FStyle = TzebPanelDrawStyle::pdsText;
    TzebStatusPanels* FCollection;
};

class TzebStatusPanels {
public:
    TzebStatusPanels() = default;
    TzebStatusPanels(const TzebStatusPanels&) = delete;
    TzebStatusPanels& operator=(const TzebStatusPanels&) = delete;

    TzebStatusPanel& Add();
    void Delete(int index);
    TzebStatusPanel& GetItem(int index) const;
    TzebStatusPanel& operator[](int index) const { return GetItem(index); }
    // Copies the value's settings into panel index.
    void SetItem(int index, const TzebStatusPanel& value);
    int Count() const { return int(FItems.size()); }
    // MinWidth from the text's width in the bar's font (nothing until the
    // bar measures).
    void EvaluateIdealSize(TzebStatusPanel& item);
    // A panel changed (or, with null, the collection): re-measures it and
    // lets the bar repaint.
    void Update(TzebStatusPanel* item);

    // Set by the bar: text widths in its drawing font, and its repaint.
    std::function<int(const QString& text)> MeasureText;
    std::function<void()> OnChanged;

private:
    friend class TzebStatusPanel;
    std::vector<std::unique_ptr<TzebStatusPanel>> FItems;
};

// What the layout needs of a panel.
struct TzebLayoutPanel {
    bool Visible = true;
    bool FitToContent = false;
    bool Spring = false;
    int Width = 50;
    int MinWidth = 50;
};
// The panels' rectangles in a bar of this client rectangle: the top moves
// down by 2; widths laid end to end, the last visible panel a scroll bar's
// width wider (room for the grip); when they fit, the spring (the last
// visible one marked, else the last panel) takes what is left; neighbours
// are 2 pixels apart. Panels that do not fit run past the right edge.
std::vector<TzebRect> LayoutStatusPanels(const std::vector<TzebLayoutPanel>& panels, TzebRect client,
                                         int scrollBarWidth);

class TzebStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TzebStatusBar(QWidget* parent = nullptr);
    ~TzebStatusBar() override;

    TzebStatusPanels& Panels() { return FPanels; }
    const TKxImageList* Images() const { return FImages; }
    void SetImages(const TKxImageList* images); // not owned
    bool SizeGrip() const { return FSizeGrip; }
    // True: panels are drawn in the desktop's menu font, else in font().
    bool UseSystemFont() const { return FUseSystemFont; }
    QColor Color; // the bar's background (the button face colour)
    int MinHeight() const { return FMinHeight; }

    // An owner-drawn panel: the painter, the panel and its full (uncut) rectangle.
    std::function<void(TzebStatusBar& bar, QPainter& painter, TzebStatusPanel& panel, const TzebRect& rect)>
        OnDrawPanel;

    // The width of a vertical scroll bar in the current style.
    int ScrollBarWidth() const;
    // The grip square: the bottom-right square of a scroll bar's width and height.
    QRect GripRect() const;
    // A point strictly right of the grip square's left edge and strictly
    // below its top (the window manager resizes from there).
    bool InSizeGrip(QPoint p) const;
    // Lays the panels out (each panel's GetPanelRect) for the current size.
    void LayoutPanels();
    // The first panel whose rectangle holds the point; null in a gap or
    // beyond the panels.
    TzebStatusPanel* PanelAt(QPoint p);
    // The font the panels are measured and drawn in.
    QFont DrawFont() const;
    void PaintTo(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    void DrawBevel(QPainter& p, const TzebRect& r, const TzebStatusPanel& panel) const;
    void DrawTextPanel(QPainter& p, TzebRect r, TzebStatusPanel& panel, bool last);
    void Changed();

    TzebStatusPanels FPanels;
    bool FSizeGrip = true;
    bool FUseSystemFont = true;
    const TKxImageList* FImages = nullptr;
    int FMinHeight = 0;
    TKxClickTracker FClick;
};

} // namespace kx
