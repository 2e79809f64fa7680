/*
 * Keeps a table of colour schemes and switches the whole application between them and the look the
 * desktop supplied. One process-wide state object holds the active name together with the
 * desktop's style name and palette, which are captured on the first call that finds an application
 * object, before anything is replaced. Applying a scheme installs Fusion and a palette built from
 * its table row; going back recreates the captured style by name. Asking which style is active
 * reads that state alone.
 */
#include "toolkit/kx_styles.h"

#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>

namespace kx {

namespace {

struct TStyleDef {
    const char* Name;
    // Six colours fill ten palette roles: alternate rows reuse Window, button text WindowText, and
    // tool tips Base and Text.
    QColor Window, WindowText, Base, Text, Button, Highlight;
};

// Rows are positional, so the colours follow the field order of TStyleDef: in Carbon 0x3A3A3A is
// Window and 0xD27A1E is Highlight. The row order is also the order in which the names are listed.
const TStyleDef kStyles[] = {
    {"Carbon", QColor(0x3A, 0x3A, 0x3A), QColor(0xE6, 0xE6, 0xE6), QColor(0x2B, 0x2B, 0x2B),
     QColor(0xF0, 0xF0, 0xF0), QColor(0x48, 0x48, 0x48), QColor(0xD2, 0x7A, 0x1E)},
    {"Charcoal Dark Slate", QColor(0x2F, 0x35, 0x3B), QColor(0xDD, 0xE3, 0xE8), QColor(0x25, 0x2A, 0x2F),
     QColor(0xE8, 0xEC, 0xF0), QColor(0x3B, 0x43, 0x4A), QColor(0x4A, 0x7F, 0xB0)},
    {"Windows10", QColor(0xF0, 0xF0, 0xF0), QColor(0x00, 0x00, 0x00), QColor(0xFF, 0xFF, 0xFF),
     QColor(0x00, 0x00, 0x00), QColor(0xE1, 0xE1, 0xE1), QColor(0x00, 0x78, 0xD7)},
    {"Amethyst Kamri", QColor(0xE6, 0xE0, 0xEC), QColor(0x2A, 0x1F, 0x36), QColor(0xF7, 0xF4, 0xFA),
     QColor(0x20, 0x18, 0x2A), QColor(0xD4, 0xC8, 0xE0), QColor(0x7B, 0x4F, 0xA6)},
    {"Luna", QColor(0xEC, 0xE9, 0xD8), QColor(0x00, 0x00, 0x00), QColor(0xFF, 0xFF, 0xFF),
     QColor(0x00, 0x00, 0x00), QColor(0xD6, 0xDF, 0xF7), QColor(0x31, 0x6A, 0xC5)},
    {"Metropolis UI Blue", QColor(0x1E, 0x4E, 0x8C), QColor(0xFF, 0xFF, 0xFF), QColor(0x17, 0x3F, 0x73),
     QColor(0xFF, 0xFF, 0xFF), QColor(0x26, 0x5C, 0xA3), QColor(0x00, 0xA2, 0xE8)},
    {"Sapphire Kamri", QColor(0xDD, 0xE6, 0xF0), QColor(0x14, 0x24, 0x3A), QColor(0xF4, 0xF8, 0xFC),
     QColor(0x10, 0x1C, 0x2E), QColor(0xC4, 0xD4, 0xE8), QColor(0x1F, 0x5F, 0xAF)},
    {"Turquoise Gray", QColor(0x5A, 0x62, 0x66), QColor(0xEE, 0xF2, 0xF2), QColor(0x4A, 0x51, 0x55),
     QColor(0xF2, 0xF6, 0xF6), QColor(0x66, 0x70, 0x74), QColor(0x1A, 0xB5, 0xA8)},
    {"Windows10 SlateGray", QColor(0x4A, 0x55, 0x60), QColor(0xEE, 0xF0, 0xF2), QColor(0x3D, 0x46, 0x4F),
     QColor(0xF2, 0xF4, 0xF6), QColor(0x56, 0x62, 0x6E), QColor(0x70, 0x80, 0x90)},
};

struct TStyleState {
    QString Active = QStringLiteral("Windows");
    QString DesktopStyle; // the Qt style the desktop gave us
    QPalette DesktopPalette;
    // Set once; a later capture would take a scheme's palette for the desktop's.
    bool Saved = false;
};

TStyleState& State() {
    static TStyleState s; // process-wide: one style per run
    return s;
}

} // namespace

QStringList VisualStyleNames() {
    QStringList names{QStringLiteral("Windows")};
    for (const TStyleDef& d : kStyles)
        names << QString::fromLatin1(d.Name);
    return names;
}

QString VisualStyleCaption(const QString& name) {
    return name.isEmpty() || name == QLatin1String("Windows") ? QStringLiteral("Desktop default") : name;
}

bool ApplyVisualStyle(const QString& name, QString* error) {
    TStyleState& st = State();
    if (!st.Saved && qApp) {
        st.DesktopStyle = QApplication::style()->name();
        st.DesktopPalette = QApplication::palette();
        st.Saved = true;
    }
    if (name.isEmpty() || name == QLatin1String("Windows")) {
        if (qApp && st.Active != QLatin1String("Windows")) {
            // setStyle takes ownership of the new style object and deletes the one before it, so
            // only the name is kept and the object is created anew.
            QApplication::setStyle(QStyleFactory::create(st.DesktopStyle));
            // Comes after setStyle, because a change of style can alter the application palette.
            QApplication::setPalette(st.DesktopPalette);
            qApp->setStyleSheet(QString());
        }
        st.Active = QStringLiteral("Windows");
        return true;
    }
    for (const TStyleDef& d : kStyles) {
        // Names match exactly, case included: "carbon" finds no row.
        if (name != QLatin1String(d.Name)) continue;
        // Without an application object only the name is recorded.
        if (qApp) {
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            QPalette p;
            // setColor without a group sets the active, inactive and disabled colours alike.
            p.setColor(QPalette::Window, d.Window);
            p.setColor(QPalette::WindowText, d.WindowText);
            p.setColor(QPalette::Base, d.Base);
            p.setColor(QPalette::AlternateBase, d.Window);
            p.setColor(QPalette::Text, d.Text);
            p.setColor(QPalette::Button, d.Button);
            p.setColor(QPalette::ButtonText, d.WindowText);
            p.setColor(QPalette::Highlight, d.Highlight);
            p.setColor(QPalette::HighlightedText, Qt::white);
            p.setColor(QPalette::ToolTipBase, d.Base);
            p.setColor(QPalette::ToolTipText, d.Text);
            // The palette alone: an application style sheet would stop
            // the colours a window gives its areas from reaching the
            // controls on them (a text colour made readable on a profile's
            // background would not arrive).
            QApplication::setPalette(p);
            qApp->setStyleSheet(QString());
        }
        st.Active = name;
        return true;
    }
    if (error) *error = QStringLiteral("Style '%1' not found").arg(name);
    return false;
}

QString ActiveVisualStyle() {
    return State().Active;
}

bool CustomStyleActive() {
    return State().Active != QLatin1String("Windows");
}

} // namespace kx
