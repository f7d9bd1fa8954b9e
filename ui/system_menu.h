#pragma once
// The window's extra menu entry "Copyright ...". On Windows it is appended
// to the window's own system menu and chosen through WM_SYSCOMMAND with
// SysCmdAbout; elsewhere, where no system menu can be reached, it is the one
// item of a small menu that a right click on the window's free area opens,
// and choosing it calls `chosen` with SysCmdAbout.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QtGlobal>

class QMenu;
class QWidget;

namespace pixtrim {

inline constexpr quintptr SysCmdAbout = 0xF200;

// `freeArea`: the widget whose own surface (not its children) opens the menu
// elsewhere. Returns that menu, or nullptr on Windows.
QMenu *AddSystemMenuEntry(QWidget *window, QWidget *freeArea, std::function<void(quintptr)> chosen);

// The command number of a native WM_SYSCOMMAND message; nullopt for any
// other message and outside Windows.
std::optional<quintptr> SystemCommandOf(const QByteArray &eventType, void *message);

}  // namespace pixtrim
