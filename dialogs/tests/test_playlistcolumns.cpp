// The playlist column dialog: ticks read from the shown list, applied to
// every playlist tab's list (and no other tab), the layout stored in the
// profile and read back; the user-defined field names.
#include "dialogs/frm_playlistcolumns.h"
#include "dialogs/tests/settings_fixture.h"
#include "foundation/ov_settypes.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/kx_listview.h"

#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

namespace {

using namespace kx;
using kx::test::SaveScreenshot;

class PlaylistColumns : public settingstest::SettingsFixture {
protected:
    std::vector<std::unique_ptr<TKxListView>> Lists; // null for the notes tab
    void SetUp() override {
        SettingsFixture::SetUp();
        TPlaylistTabs& tabs = *Profile().PlaylistTabs;
        tabs.Clear();
        const int types[] = {0, 0, 1, 0}; // three playlists and a notes tab
        for (int type : types) {
            TPlaylistTab& t = tabs.Add();
            t.TabType = type;
            if (type != 0) {
                Lists.push_back(nullptr);
                continue;
            }
            auto lv = std::make_unique<TKxListView>();
            const QStringList captions = PlaylistColumnDesignCaptions();
            for (int i = 0; i < captions.size(); ++i) {
                TColumnRec r;
                r.Caption = QStringLiteral("H") + captions[i];
                r.Width = i >= 15 ? 0 : 80; // 15 ... 22 hidden
                lv->AddColumn(r);
            }
            std::vector<int> order(captions.size());
            for (int i = 0; i < int(order.size()); ++i) order[size_t(i)] = int(order.size()) - 1 - i;
            lv->SetColumnOrder(order);
            Lists.push_back(std::move(lv));
        }
    }
    std::function<TKxListView*(int)> Pages() {
        return [this](int i) { return i < int(Lists.size()) ? Lists[size_t(i)].get() : nullptr; };
    }
    std::vector<int> Widths(int tab) {
        std::vector<int> w;
        for (const TColumnRec& c : Lists[size_t(tab)]->Columns()) w.push_back(c.Width);
        return w;
    }
    void Tick(TPlaylistColumnsFrm& d, int item, bool on) {
        d.ListView1->item(item)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
};

TEST_F(PlaylistColumns, TicksApplyToEveryPlaylistTabOnly) {
    TPlaylistColumnsFrm d(Lists[0].get(), Pages());
    ASSERT_EQ(d.ListView1->count(), 23);
    EXPECT_EQ(d.ListView1->item(2)->text(), "HTitle"); // the list's own header text
    EXPECT_EQ(d.ListView1->item(2)->checkState(), Qt::Checked);
    EXPECT_EQ(d.ListView1->item(16)->checkState(), Qt::Unchecked);
    const std::vector<int> before = Lists[0]->ColumnOrder();
    Tick(d, 2, false); // Title hidden
    Tick(d, 16, true); // Last played shown
    d.Button1->click();
    for (int tab : {0, 1, 3}) {
        const std::vector<int> w = Widths(tab);
        EXPECT_EQ(w[2], 0) << tab;
        EXPECT_EQ(w[16], 70) << tab;
        EXPECT_EQ(w[0], 80) << tab; // others keep their widths
        const std::vector<int> order = Lists[size_t(tab)]->ColumnOrder();
        EXPECT_EQ(order.back(), 16) << tab;
        // Hidden columns first: Title and then the ones hidden already.
        std::vector<int> want = before;
        MoveToEnd(want, 16);
        for (int i : {2, 15, 17, 18, 19, 20, 21, 22}) MoveToFront(want, i);
        EXPECT_EQ(order, want) << tab;
    }
    // The layout stored in the profile and read back.
    TMyColumns stored;
    TListViewColumns cols(*Lists[1]);
    SaveColumnLayout(stored, cols);
    auto fresh = std::make_unique<TKxListView>();
    for (int i = 0; i < 23; ++i) fresh->AddColumn(TColumnRec{});
    TListViewColumns freshCols(*fresh);
    ApplyColumnLayout(stored, freshCols);
    EXPECT_EQ(fresh->ColumnOrder(), Lists[1]->ColumnOrder());
    for (int i = 0; i < 23; ++i) EXPECT_EQ(fresh->Columns()[size_t(i)].Width, Widths(1)[size_t(i)]) << i;
}

TEST_F(PlaylistColumns, ConfirmingUnchangedMovesHiddenColumnsToTheFront) {
    const std::vector<int> widths = Widths(0);
    TPlaylistColumnsFrm d(Lists[0].get(), Pages());
    d.Button1->click();
    EXPECT_EQ(Widths(0), widths);
    const std::vector<int> order = Lists[0]->ColumnOrder();
    // 15 ... 22 hidden: at the front (the last moved first), visible ones after in their order.
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 8), (std::vector<int>{22, 21, 20, 19, 18, 17, 16, 15}));
    // Cancel changes nothing.
    TPlaylistColumnsFrm c(Lists[0].get(), Pages());
    Tick(c, 0, false);
    c.Button2->click();
    EXPECT_EQ(Widths(0), widths);
}

TEST_F(PlaylistColumns, UserFieldNames) {
    const struct {
        QByteArray file;
        QStringList names;
    } cases[] = {
        {"", {"(user field 1)", "(user field 2)", "(user field 3)", "(user field 4)", "(user field 5)"}},
        {"Mood\n\n  \nEra\n", {"Mood", "Era", "(user field 3)", "(user field 4)", "(user field 5)"}},
        {"a\nb\nc\nd\ne\nf\ng\nh\n", {"a", "b", "c", "d", "e"}},
        // Not UTF-8: read in the ANSI code page, as the library program writes it.
        {QByteArray(10240, 'n') + "\n\xff\xfe bad\n",
         {QString(10240, u'n'), QString::fromLatin1("\xff\xfe bad"), "(user field 3)", "(user field 4)",
          "(user field 5)"}},
    };
    for (const auto& c : cases) {
        QFile f(DataFolder() + "customfields.lst");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        TPlaylistColumnsFrm d(Lists[0].get(), Pages());
        QStringList names;
        for (int i = 18; i <= 22; ++i) names << d.ListView1->item(i)->text();
        EXPECT_EQ(names, c.names) << c.file.left(40).toStdString();
    }
}

TEST_F(PlaylistColumns, screenshot_frm_playlistcolumns) {
    TPlaylistColumnsFrm d(Lists[0].get(), Pages());
    d.show();
    SaveScreenshot(d.grab().toImage(), "frm_playlistcolumns");
}

} // namespace
