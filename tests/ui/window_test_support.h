#pragma once
// Helpers for the window's tests: a private config folder so that no test
// reads or writes the user's settings, and answering modal dialogs and
// popups from the event loop.

#include <functional>
#include <memory>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "user_settings_sandbox.h"

namespace windowtest {

// Points XDG_CONFIG_HOME and XDG_CACHE_HOME at a fresh folder for its
// lifetime; on Windows the registry key is set aside instead.
class ConfigSandbox {
public:
    ConfigSandbox() : FOldConfig(qgetenv("XDG_CONFIG_HOME")), FOldCache(qgetenv("XDG_CACHE_HOME")) {
        qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CACHE_HOME", FDir.filePath(QStringLiteral("cache")).toUtf8());
    }
    ~ConfigSandbox() {
        Restore("XDG_CONFIG_HOME", FOldConfig);
        Restore("XDG_CACHE_HOME", FOldCache);
    }
    ConfigSandbox(const ConfigSandbox &) = delete;
    ConfigSandbox &operator=(const ConfigSandbox &) = delete;

    QString settingsFile() const { return FDir.filePath(QStringLiteral("config/Velmora/Pixtrim.conf")); }
    QString cacheDir() const { return FDir.filePath(QStringLiteral("cache")); }

private:
    static void Restore(const char *name, const QByteArray &old) {
        if (old.isEmpty()) qunsetenv(name);
        else qputenv(name, old);
    }
    QTemporaryDir FDir;
    QByteArray FOldConfig;
    QByteArray FOldCache;
    pixtrim::testsupport::UserSettingsSandbox FUserSettings;
};

// Runs `action` once `condition` holds, polling from the event loop.
inline void When(std::function<bool()> condition, std::function<void()> action, int tries = 6000) {
    QTimer::singleShot(5, qApp, [condition, action, tries] {
        if (condition()) action();
        else if (tries > 0) When(condition, action, tries - 1);
    });
}

// Runs `act` on the next modal dialog of type T.
template <class T>
void WhenModal(std::function<void(T *)> act) {
    When([] { return qobject_cast<T *>(QApplication::activeModalWidget()) != nullptr; },
         [act] { act(qobject_cast<T *>(QApplication::activeModalWidget())); });
}

}  // namespace windowtest
