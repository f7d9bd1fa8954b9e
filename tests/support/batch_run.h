#pragma once
// Runs the built pixtrim-batch for the Qt tests of the batch front-end.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "process_run.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace pixtrim::testsupport {

inline QString batchProgram() {
    return QDir(QStringLiteral(PIXTRIM_TOOLS_DIR "/../cli")).absoluteFilePath("pixtrim-batch");
}

using BatchRun = ProcessRun;

// The first folder on the way to `path` (itself included) that a user who
// is neither its owner nor in its group may not enter; empty when there is
// none. Such a user reaches nothing below it.
inline QString closedToOthers(const QString &path) {
#ifdef _WIN32
    Q_UNUSED(path);
    return QString();
#else
    QString closed;
    for (QDir dir(QFileInfo(path).absoluteFilePath());;) {
        struct stat st {};
        if (::stat(QFile::encodeName(dir.path()).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            (st.st_mode & S_IXOTH) == 0)
            closed = dir.path();  // the outermost one is kept: the real obstacle
        if (dir.isRoot() || !dir.cdUp()) break;
    }
    return closed;
#endif
}

// A temporary folder that every user may enter, for files another user
// must reach; empty when there is none.
inline QString tempFolderOpenToOthers() {
    for (const QString &place : {QDir::tempPath(), QStringLiteral("/tmp"),
                                 QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")}) {
        if (QFileInfo(place).isDir() && closedToOthers(place).isEmpty()) return place;
    }
    return QString();
}

// A copy of the batch in a folder of its own that every user may enter, for
// running it as another user: the build may lie where only its owner can go
// (a home folder, a folder made by mktemp -d). The program links only
// system libraries, so the copy runs as it is. Null with `why` set when no
// such place exists.
inline std::unique_ptr<QTemporaryDir> stageBatchForOthers(QString *why) {
    const QString place = tempFolderOpenToOthers();
    if (place.isEmpty()) {
        *why = QStringLiteral("no temporary folder that every user may enter");
        return nullptr;
    }
    auto stage = std::make_unique<QTemporaryDir>(place + QStringLiteral("/pixtrim-batch-XXXXXX"));
    const QString copy = stage->filePath(QStringLiteral("pixtrim-batch"));
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                      QFileDevice::ExeOther;
    if (!stage->isValid() || !QFile::copy(batchProgram(), copy) ||
        !QFile::setPermissions(stage->path(), open) || !QFile::setPermissions(copy, open)) {
        *why = QStringLiteral("the batch could not be copied into %1").arg(place);
        return nullptr;
    }
    return stage;
}

// Runs the batch, as the user `asUser` (through runuser) when given: then a
// copy of it that the user can reach, started in the copy's folder. A run
// that cannot be prepared ends as NotStarted with the reason.
inline BatchRun runBatch(const QStringList &args, const QString &asUser = QString()) {
    QProcess p;
    std::unique_ptr<QTemporaryDir> stage;
    if (asUser.isEmpty()) {
        p.start(batchProgram(), args);
    } else {
        QString why;
        stage = stageBatchForOthers(&why);
        if (!stage) {
            BatchRun r;
            r.command = batchProgram() + QStringLiteral(" as ") + asUser;
            r.startError = why;
            return r;
        }
        p.setWorkingDirectory(stage->path());
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), asUser, QStringLiteral("--"),
                            stage->filePath(QStringLiteral("pixtrim-batch"))} +
                    args);
    }
    return finishRun(p);
}

}  // namespace pixtrim::testsupport
