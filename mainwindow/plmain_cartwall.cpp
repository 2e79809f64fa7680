// The window's side of the cart walls: the CART tab kind of the work zones
// and the playlist strip (its page is the cart wall frame, and the zone
// savers and loaders reach the panel through ICartTabFrame), and the main
// window as the cart walls' host (command carts, the deferred profile save,
// the playlists' dragged rows).

#include "mainwindow/ov_zoneframes.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "playout/fr_cartmachine.h"
#include "playout/frm_editcart.h"
#include "playout/frm_jinlist.h"
#include "playout/frm_prelisten.h"
#include "playout/frm_resizecart.h"
#include "shell/ov_playershell.h"
#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_listview.h"
#include "mainwindow/ov_playlistseams.h"

#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kx {

namespace {

// The page component of a CART tab: the frame, and its panel's state.
class TCartTabPage final : public QFrame, public ICartTabFrame {
public:
    explicit TCartTabPage(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("CartTabPage"));
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        Frame = new TCartMachineFr(this);
        v->addWidget(Frame);
        Frame->Init();
    }
    int ColCount() const override { return Frame->CP->ColCount(); }
    int RowCount() const override { return Frame->CP->RowCount(); }
    void SetGrid(int cols, int rows) override {
        // a damaged profile must not make a huge grid
        Frame->CP->SetColCount(std::clamp(cols, 0, kMaxCartGrid));
        Frame->CP->SetRowCount(std::clamp(rows, 0, kMaxCartGrid));
    }
    int CartCount() const override { return Frame->CP->ItemCount(); }
    void GetCart(int index, TCartItem& out) const override { Frame->CP->Item(index).StoreTo(out); }
    void SetCart(int index, const TCartItem& in) override { Frame->CP->Item(index).LoadFrom(in); }
    int HotKeyBase() const override { return Frame->CP->HotKeyBase(); }
    void SetHotKeyBase(int base) override { Frame->CP->SetHotKeyBase(base); }
    bool OneAtATime() const override { return Frame->CP->OneAtATime(); }
    void SetOneAtATime(bool on) override { Frame->CP->SetOneAtATime(on); }
    void ShowResizeCartDialog() override { kx::ShowResizeCartDialog(*Frame->CP); }
    void LoadCartSet(const QString& fileName) override { kx::LoadCartSet(fileName, *Frame->CP); }
    void SaveCartSet(const QString& fileName) override { kx::SaveCartSet(fileName, *Frame->CP); }

    TCartMachineFr* Frame;
};

class TWindowCartHost final : public ICartWallHost {
public:
    explicit TWindowCartHost(TForm1& f) : F(f) {}
    void ExecCmd(const QString& command) override {
        if (F.Shell()) F.Shell()->ExecCmd(command, -1, TCmdOrigin::Cart);
    }
    void RequestProfileSave() override {
        if (F.Shell()) F.Shell()->RequestProfileSave();
    }
    QString SelectedListFile(TKxListView* view) override {
        TKxListModel* list = view;
        return list ? RowFileName(list, list->FirstSelected()) : QString();
    }

    bool EditCart(TCartPanelItem& item, QWidget* center) override {
        TEditCartPorts p;
        IPlaylistPanelServices& svc = F.PanelServices();
        p.QuerySayTimeItem = [&svc](QString& item) { return svc.QuerySayTimeItem(item); };
        p.QueryTTSItem = [&svc](QString& item) { return svc.QueryTTSItem(QString(), item); };
        p.ShowTeaserEditor = [&svc](QString& item) {
            QString title;
            return svc.ShowTeaserEditor(QString(), QString(), item, title);
        };
        p.ChooseFile = [center] { return QFileDialog::getOpenFileName(center, QStringLiteral("Choose a cart")); };
        p.ChooseColor = [center](TColor& c) {
            // the dialog's custom colours live in the profile as "ColorA=RRGGBB" lines
            const QStringList lines = Profile().CartCustomColors().split(u'\n', Qt::SkipEmptyParts);
            for (const QString& line : lines) {
                const QString t = line.trimmed();
                const int i = t.size() > 6 && t.startsWith(QStringLiteral("Color")) ? t[5].unicode() - u'A' : -1;
                if (i >= 0 && i < QColorDialog::customCount())
                    QColorDialog::setCustomColor(i, QColor(QStringLiteral("#") + t.mid(7)));
            }
            const QColor q = QColorDialog::getColor(QColorFromTColor(uint32_t(c)), center);
            QStringList out;
            for (int i = 0; i < QColorDialog::customCount(); ++i)
                out << QStringLiteral("Color%1=%2")
                           .arg(QChar(u'A' + i))
                           .arg(QColorDialog::customColor(i).name().mid(1).toUpper());
            Profile().CartCustomColors = out.join(u'\n');
            if (!q.isValid()) return false;
            c = TColor(q.red() | (q.green() << 8) | (q.blue() << 16));
            return true;
        };
        p.TestPlay = [](const QString& file) { return ShowPrelisten(file, false, 0); };
        p.TestStop = [] { ClosePrelisten(); };
        TfrmEditCart d(item, std::move(p), center ? center->window() : &F);
        if (center) d.move(center->mapToGlobal(center->rect().center()) - d.rect().center());
        return d.exec() == QDialog::Accepted;
    }

private:
    TForm1& F;
};

// Lives as long as the window: the CART kind's registration and the host.
class TCartWallSetup final : public QObject {
public:
    explicit TCartWallSetup(TForm1& f)
        : QObject(&f), Host(f), Kind(tkCART, [](const TZoneBuildArgs& a) -> QWidget* {
              return new TCartTabPage(a.Page);
          }) {
        SetCartWallHost(&Host);
        BuildJinglesMenu(f);
    }
    ~TCartWallSetup() override {
        if (CartWallHost() == &Host) SetCartWallHost(nullptr);
    }

private:
    // Tools › Jingles: the nine jingles ("jin1"…"jin9") and "Assign..." (N30),
    // which opens the jingle list.
    static void BuildJinglesMenu(TForm1& f) {
        QMenu* tools = f.Menus().mTools;
        if (!tools) return;
        QMenu* m = new QMenu(QStringLiteral("Jingles"), tools);
        m->setObjectName(QStringLiteral("Jingles1"));
        m->menuAction()->setObjectName(QStringLiteral("Jingles1Item"));
        tools->insertMenu(tools->actions().value(0), m);
        QPointer<TForm1> form(&f);
        for (int n = 1; n <= 9; ++n) {
            QAction* a = m->addAction(QString::number(n));
            a->setObjectName(QStringLiteral("jin%1").arg(n));
            QObject::connect(a, &QAction::triggered, &f, [form, n] {
                if (form) form->PlayJingl(n);
            });
        }
        m->addSeparator();
        QAction* assign = m->addAction(QStringLiteral("Assign..."));
        assign->setObjectName(QStringLiteral("N30"));
        QObject::connect(assign, &QAction::triggered, &f, [form] {
            if (!form) return;
            TJinListPorts ports;
            ports.Prelisten = [](const QString& file) { ShowPrelisten(file, false, 0); };
            ports.SetMenuCaption = [form](int k, const QString& caption) {
                if (auto* a = form ? form->findChild<QAction*>(QStringLiteral("jin%1").arg(k)) : nullptr) {
                    a->setText(caption);
                    a->setVisible(caption.size() > QString::number(k).size() + 1); // a jingle is assigned
                }
            };
            ports.CheckJingles = [form] {
                if (form) form->CheckJingles();
            };
            ShowJingleList(std::move(ports), form);
        });
        // an item shows only while its jingle is assigned
        const TStringArr& j = *Profile().Jingles;
        for (int k = 1; k <= 9; ++k) {
            const QString file = k < j.Count() ? j[k].Value() : QString();
            QAction* a = m->actions().at(k - 1);
            a->setVisible(!file.isEmpty());
            if (!file.isEmpty()) a->setText(QString::number(k) + u' ' + file);
        }
    }

    TWindowCartHost Host;
    TZoneFrameRegistration Kind;
};

} // namespace

void SetUpCartWalls(TForm1& form) {
    new TCartWallSetup(form); // owned by the window
}

} // namespace kx
