// The style pages' font picker: with effects it sets the colour and the
// underline with the font; without them neither is offered nor changed.
#include "dialogs/frm_fontcolor.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/kx_settings.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace kx;

namespace {

// Opens the font dialog with and without effects, makes the same changes in both, and stores them
// into a copy of the starting font. The copy shows which changes the dialog passes on.
TEST(FontColorDlg, EffectsSetColourAndUnderlineWithTheFont) {
    // With effects the new colour and underline arrive and the strike-out goes. Without them the
    // copy keeps 0x123456 and its strike-out, although SetColor and setCurrentFont were called.
    const struct {
        bool Effects;
        TColor Color;
        bool Underline, StrikeOut;
    } cases[] = {{true, 0x0000FF, true, false}, {false, 0x123456, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Effects);
        TKxFont font;
        font.Color = 0x123456;
        font.Style.Include(fsStrikeOut);
        TFontColorDlg dlg(font, c.Effects);
        dlg.show();
        EXPECT_EQ(dlg.btColor->isVisible(), c.Effects);
        for (QCheckBox* box : dlg.Fonts->findChildren<QCheckBox*>())
            EXPECT_EQ(box->isVisible(), c.Effects) << box->text().toStdString();
        QFont f = dlg.Fonts->currentFont();
        f.setPixelSize(17);
        f.setUnderline(true);
        f.setStrikeOut(false);
        dlg.Fonts->setCurrentFont(f);
        dlg.SetColor(0x0000FF);
        TKxFont out;
        out.Assign(font);
        dlg.Store(out);
        // The pixel size is stored as a negative height, so 17 becomes -17; the size is taken over
        // in both cases.
        EXPECT_EQ(out.Height(), -17);
        EXPECT_EQ(out.Color(), c.Color);
        EXPECT_EQ(out.Style.Has(fsUnderline), c.Underline);
        EXPECT_EQ(out.Style.Has(fsStrikeOut), c.StrikeOut);
        if (c.Effects) kx::test::SaveScreenshot(dlg.grab().toImage(), QStringLiteral("frm_fontcolor"));
    }
}

} // namespace
