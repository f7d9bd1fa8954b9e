// TfrmMain: the pixel limit. The caption of chkSmall names it; popMxPix
// changes it to a preset or to a typed number; every worker gets the new
// value at once, also while a job runs (a file in progress keeps the limit
// it has already read).

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMargins>
#include <QMenu>
#include <QToolButton>

#include "fMain.h"
#include "job/worker_pool.h"
#include "settings/settings_table.h"

namespace pixtrim {

namespace {

QAction *AddPreset(QMenu *menu, const char *name, int32_t limit) {
    QAction *item = menu->addAction(
        QCoreApplication::translate("pixtrim::TfrmMain", "Setze Pixelgrenze >= %1").arg(limit));
    item->setObjectName(QLatin1String(name));
    item->setData(limit);  // the item's Tag
    return item;
}

// Plain decimal digits with an optional sign, blanks around them allowed;
// anything else, or a number beyond 32 bits, gives `fallback`.
int32_t ToLimit(const QString &text, int32_t fallback) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    return ok ? n : fallback;
}

// How wide a dialog must be for `title`: its text in the system's
// title-bar font, with room for the icon, the close box and the frame
// (together about six lines of that font).
int TitleBarWidth(const QString &title) {
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    return metrics.horizontalAdvance(title) + 6 * metrics.height();
}

}  // namespace

void TfrmMain::CreatePixelMenu() {
    popMxPix = new QMenu(this);
    popMxPix->setObjectName(QStringLiteral("popMxPix"));
    mnMxPix = popMxPix->addAction(tr("Ändere Pixel-Grenze auf..."));
    mnMxPix->setObjectName(QStringLiteral("mnMxPix"));
    mnPix5120 = AddPreset(popMxPix, "mnPix5120", 5120);
    mnPix3840 = AddPreset(popMxPix, "mnPix3840", 3840);
    mnPix1920 = AddPreset(popMxPix, "mnPix1920", 1920);
    mnPix1280 = AddPreset(popMxPix, "mnPix1280", 1280);
}

void TfrmMain::UpdateSmallCaption() {
    chkSmall->setText(tr("Verkleinere Bilder auf 50% Größe wenn >= %1 Pixel").arg(FMaxPixelLimit));
}

void TfrmMain::UpdatePixelLimit(int32_t newLimit) {
    FMaxPixelLimit = newLimit;
    if (FPool) FPool->setMaxPixel(FMaxPixelLimit);
    UpdateSmallCaption();
}

// The dialog is as wide as its title, the window's caption, needs; left to
// itself it is as wide as its prompt, and the title would end in "...".
void TfrmMain::mnMxPixClick() {
    QInputDialog dialog(this);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(windowTitle());
    dialog.setLabelText(mnMxPix->text());
    dialog.setTextValue(QString::number(FMaxPixelLimit));
    // Its layout holds it at the width of its contents: the prompt is
    // widened.
    if (auto *prompt = dialog.findChild<QLabel *>()) {
        const QMargins margins =
            dialog.layout() != nullptr ? dialog.layout()->contentsMargins() : QMargins();
        prompt->setMinimumWidth(TitleBarWidth(dialog.windowTitle()) - margins.left() -
                                margins.right());
    }
    if (dialog.exec() != QDialog::Accepted) return;
    const int32_t limit = ToLimit(dialog.textValue(), FMaxPixelLimit);
    if (limit > kSmallestPixelLimit && limit != FMaxPixelLimit) UpdatePixelLimit(limit);
}

void TfrmMain::mnPixCountFixClick(QObject *sender) {
    const auto *item = qobject_cast<QAction *>(sender);
    if (item == nullptr) return;
    const int32_t tag = item->data().toInt();
    if (tag > kSmallestPixelLimit && tag != FMaxPixelLimit) UpdatePixelLimit(tag);
}

// The menu below the button: its bottom-left corner, on the screen.
void TfrmMain::spPopPixelClick(QObject *sender) {
    auto *button = qobject_cast<QToolButton *>(sender);
    if (button == nullptr) return;
    const QPoint corner(button->x(), button->y() + button->height());
    popMxPix->popup(button->parentWidget()->mapToGlobal(corner));
}

void TfrmMain::spMouseUp(QObject *sender, Qt::MouseButton button) {
    if (qobject_cast<QToolButton *>(sender) != nullptr && button == Qt::RightButton) spPopPixelClick(sender);
}

}  // namespace pixtrim
