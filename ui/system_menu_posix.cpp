#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>

#include "system_menu.h"

namespace pixtrim {

namespace {

// Opens the menu for a right click that lands on the area itself; a click on
// one of its controls is that control's business.
class TFreeAreaMenu final : public QObject {
public:
    TFreeAreaMenu(QWidget *area, QMenu *menu) : QObject(menu), FArea(area), FMenu(menu) {
        area->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != FArea || event->type() != QEvent::ContextMenu) return false;
        const auto *e = static_cast<QContextMenuEvent *>(event);
        if (FArea->childAt(e->pos()) != nullptr) return false;
        FMenu->popup(e->globalPos());
        return true;
    }

private:
    QWidget *FArea;
    QMenu *FMenu;
};

}  // namespace

QMenu *AddSystemMenuEntry(QWidget *window, QWidget *freeArea, std::function<void(quintptr)> chosen) {
    auto *menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("popSystem"));
    QAction *entry = menu->addAction(QStringLiteral("Copyright ..."));
    entry->setObjectName(QStringLiteral("mnAbout"));
    QObject::connect(entry, &QAction::triggered, menu, [chosen = std::move(chosen)] { chosen(SysCmdAbout); });
    new TFreeAreaMenu(freeArea, menu);
    return menu;
}

std::optional<quintptr> SystemCommandOf(const QByteArray &, void *) { return std::nullopt; }

}  // namespace pixtrim
