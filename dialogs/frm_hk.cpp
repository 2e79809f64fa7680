/*
 * Builds and drives a window in which single-key shortcuts are edited in place in the integer list
 * handed to it. A key editor object holds the capture state and the rules for the keys, while the
 * window shows the editor's state and passes input to it. Clicking a key field, or pressing Space
 * on it, starts a capture. Key presses then come through the event filter into one handler, which
 * gives them to the editor and redraws the fields. Widgets are kept in arrays indexed by action
 * number, and numbers without a widget stay null, so loops test each pointer.
 */
#include "dialogs/frm_hk.h"

#include "foundation/ov_keycodes.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/KxHotKey.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace kx {

namespace {
// The stored captions of the actions (translated from "Hotkey.Captions").
const char* const kCaptions[18] = {nullptr,
                                   "Запуск",
                                   "Остановка",
                                   "Следующий трек",
                                   "Остановка после трека",
                                   "Повторить трек",
                                   "Усиление",
                                   "Блокнот",
                                   "Пауза",
                                   nullptr,
                                   "Уменьшить громкость",
                                   "Увеличить громкость",
                                   nullptr,
                                   "Подслушка",
                                   "Microphone",
                                   "Focus active playlist",
                                   "Insert stop command",
                                   "Move under playing track"};
} // namespace

// FEditor is built on the caller's list, so keys must outlive the window. The event filter goes in
// near the end because findChildren returns just the children that exist at that moment; a control
// created after that loop would bypass HandleKey.
TfrmHK::TfrmHK(TIntegerArr& keys, QWidget* owner) : QWidget(owner, Qt::Dialog), FEditor(keys) {
    setObjectName(QStringLiteral("frmHK"));
    setWindowTitle(QStringLiteral("Hot keys"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout;
    int row = 0;
    for (int i = THotKeysEditor::kFirst; i <= THotKeysEditor::kLast; ++i) {
        if (i == THotKeysEditor::kUnused) continue;
        if (kCaptions[i]) {
            lbCaption[i] = new QLabel(QString::fromUtf8(kCaptions[i]), this);
            lbCaption[i]->setObjectName(QStringLiteral("lbHK%1").arg(i));
            lbCaption[i]->hide();
            cb[i] = new QCheckBox(lbCaption[i]->text(), this);
            cb[i]->setObjectName(QStringLiteral("cbHK%1").arg(i));
            connect(cb[i], &QCheckBox::toggled, this, [this, i](bool on) {
                // Qt emits toggled for setChecked from code as well, so without this test
                // RefreshKeys would write its own ticks back into the editor and call itself
                // again.
                if (FRefreshing) return;
                FEditor.SetChecked(i, on);
                RefreshKeys();
            });
        }
        hk[i] = new TKxHotKey(this);
        hk[i]->setObjectName(QStringLiteral("hk%1").arg(i));
        hk[i]->Tag = i;
        hk[i]->setMinimumSize(90, 22);
        // This field only displays its key: it gets no click handler, and being disabled it is
        // also passed over by the Space branch of HandleKey.
        if (i == THotKeysEditor::kAltClick) {
            hk[i]->setEnabled(false);
        } else {
            hk[i]->SetTabStop(true);
            hk[i]->OnClick = [this, i] { KeyFieldClick(i); };
        }
        // The second play key sits beside the first, sharing its tick.
        if (i == THotKeysEditor::kSecondPlay) {
            // Row 0 already holds the first action, so this field takes column 2 there and row is
            // not advanced. Action 8 sits in row 7, action 9 goes up here, and action 10 continues
            // in row 8 without a gap.
            grid->addWidget(hk[i], 0, 2);
        } else {
            grid->addWidget(cb[i], row, 0);
            grid->addWidget(hk[i], row, 1);
            ++row;
        }
    }
    cbAll = new QCheckBox(QStringLiteral("All"), this);
    cbAll->setObjectName(QStringLiteral("cbAll"));
    // Unlike toggled, clicked is emitted for the user's own clicks and not for setChecked, so no
    // FRefreshing test is needed here.
    connect(cbAll, &QCheckBox::clicked, this, [this](bool on) {
        FEditor.SetAll(on);
        RefreshKeys();
    });
    HKPanel = new QWidget(this);
    HKPanel->setObjectName(QStringLiteral("HKPanel"));
    HKPanel->setAutoFillBackground(true);
    auto* panel = new QVBoxLayout(HKPanel);
    auto* press = new QLabel(QStringLiteral("Press a new key..."), HKPanel);
    press->setObjectName(QStringLiteral("lbPressKey"));
    QFont big = press->font();
    big.setBold(true);
    press->setFont(big);
    auto* esc = new QLabel(QStringLiteral("or ESC to cancel"), HKPanel);
    esc->setObjectName(QStringLiteral("lbEscCancel"));
    panel->addWidget(press, 0, Qt::AlignCenter);
    panel->addWidget(esc, 0, Qt::AlignCenter);
    HKPanel->hide();
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    connect(btOK, &QPushButton::clicked, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(HKPanel);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cbAll);
    bottom->addStretch(1);
    bottom->addWidget(btOK);
    layout->addLayout(bottom);
    // The window follows its size hint, so it grows when HKPanel is shown for a capture and
    // shrinks again when the panel hides.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The window sees key presses before its controls.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    RefreshKeys();
}

void TfrmHK::RefreshKeys() {
    // The list must be completed before the loop reads it by action number.
    FEditor.Complete();
    FRefreshing = true;
    for (int i = THotKeysEditor::kFirst; i <= THotKeysEditor::kLast; ++i) {
        if (hk[i]) hk[i]->SetCaption(FEditor.KeyText(i));
        if (cb[i]) cb[i]->setChecked(FEditor.Checked(i));
    }
    FRefreshing = false;
}

void TfrmHK::KeyFieldClick(int index) {
    // The editor may decline the capture for this index, so its state is asked again before the
    // panel appears.
    FEditor.StartCapture(index);
    if (!FEditor.Capturing()) return;
    HKPanel->show();
    hk[index]->setFocus();
}

// The order of the tests matters. Escape comes first and therefore cannot be captured as a
// shortcut: it ends a capture, or closes the window if there is none. During a capture every other
// key is consumed, even one the editor refuses. Only outside a capture does Space on an enabled
// key field start one.
bool TfrmHK::HandleKey(int qtKey, bool keypad) {
    if (qtKey == Qt::Key_Escape) {
        if (FEditor.Capturing()) {
            FEditor.CancelCapture();
            HKPanel->hide();
        } else {
            close();
        }
        return true;
    }
    if (FEditor.Capturing()) {
        // A refused key leaves the panel up, so the user can try another one. The Qt key is turned
        // into a virtual key code first, with keypad telling keypad keys from their twins on the
        // main block.
        if (FEditor.Press(KeyEventToVirtualKey(qtKey, keypad))) HKPanel->hide();
        RefreshKeys();
        return true;
    }
    if (qtKey == Qt::Key_Space)
        if (auto* field = dynamic_cast<TKxHotKey*>(focusWidget()); field && field->isEnabled()) {
            KeyFieldClick(field->Tag);
            return true;
        }
    return false;
}

bool TfrmHK::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (HandleKey(k->key(), k->modifiers() & Qt::KeypadModifier)) return true;
    }
    // Space was handled at its press; its release must not start a capture again.
    if (e->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space) return true;
    // While capturing, Tab and the arrows must not move the focus away.
    if (e->type() == QEvent::ShortcutOverride && FEditor.Capturing()) {
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
        // running a shortcut, so it reaches HandleKey and can be captured.
        e->accept();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

// The filter is installed on the children and not on the window itself, so keys sent straight to
// the window are handled here. A key that HandleKey declined in the filter may also arrive from a
// child that ignored it.
void TfrmHK::keyPressEvent(QKeyEvent* e) {
    if (!HandleKey(e->key(), e->modifiers() & Qt::KeypadModifier)) QWidget::keyPressEvent(e);
}

void TfrmHK::showEvent(QShowEvent* e) {
    // Translation has to run before the loop below, which copies the text of the hidden labels to
    // the ticks; the other way round the ticks would keep their untranslated captions.
    TranslateWindow(this, QStringLiteral("Hotkey.Captions"));
    PrepareDialog(this);
    for (int i = 0; i < 18; ++i)
        if (cb[i] && lbCaption[i]) cb[i]->setText(lbCaption[i]->text());
    QWidget::showEvent(e);
    // The keyboard starts on the first key field: Space captures its key.
    hk[THotKeysEditor::kFirst]->setFocus();
}

// The old window is deleted at once, which also cancels its scheduled deletion, so the owner has
// no leftover child of the same name. The returned pointer is valid only until the new window
// closes, because closing frees it.
TfrmHK* ShowHotKeys(QWidget* owner) {
    if (owner)
        if (auto* open = owner->findChild<TfrmHK*>(QStringLiteral("frmHK"), Qt::FindDirectChildrenOnly)) {
            open->close();
            delete open; // closing has only scheduled its deletion
        }
    auto* w = new TfrmHK(*Profile().HotKeys, owner);
    w->show();
    return w;
}

} // namespace kx
