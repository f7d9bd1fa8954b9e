#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QWidget>

#include "system_menu.h"

namespace pixtrim {

// The window's own, changeable copy of the system menu gets one entry at its
// end, without a separator. The choice arrives as WM_SYSCOMMAND (nativeEvent).
QMenu *AddSystemMenuEntry(QWidget *window, QWidget *, std::function<void(quintptr)>) {
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    if (HMENU menu = GetSystemMenu(hwnd, FALSE)) AppendMenuA(menu, MF_STRING, SysCmdAbout, "Copyright ...");
    return nullptr;
}

std::optional<quintptr> SystemCommandOf(const QByteArray &eventType, void *message) {
    if (eventType != "windows_generic_MSG" || message == nullptr) return std::nullopt;
    const auto *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_SYSCOMMAND) return std::nullopt;
    return static_cast<quintptr>(msg->wParam);  // the whole number, low four bits included
}

}  // namespace pixtrim
