#pragma once
// Runs the built pixtrim-batch for the Qt tests of the batch front-end.

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pixtrim::testsupport {

inline QString batchProgram() {
    return QDir(QStringLiteral(PIXTRIM_TOOLS_DIR "/../cli")).absoluteFilePath("pixtrim-batch");
}

struct BatchRun {
    int exitCode = -1;  // -1: did not end normally within two minutes
    QStringList out;    // standard output, line by line
    QString err;
};

// Runs the batch, as the user `asUser` (through runuser) when given.
inline BatchRun runBatch(const QStringList &args, const QString &asUser = QString()) {
    QProcess p;
    if (asUser.isEmpty()) {
        p.start(batchProgram(), args);
    } else {
        p.start(
            QStringLiteral("runuser"),
            QStringList{QStringLiteral("-u"), asUser, QStringLiteral("--"), batchProgram()} + args);
    }
    BatchRun r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace pixtrim::testsupport
