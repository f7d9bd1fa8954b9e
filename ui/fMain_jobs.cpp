// TfrmMain: starting a job (start button, drop, command line), ending it, and
// the window's side of the dispatcher's host interface.

#include <exception>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

#include "command_line.h"
#include "directory_edit.h"
#include "fMain.h"
#include "job/dispatcher.h"
#include "job/folder_listing.h"
#include "job/path_rules.h"
#include "job/worker_pool.h"
#include "main_host.h"
#include "progress_bar.h"

namespace pixtrim {

namespace {

// The status line's texts, in the window's language. The log's copy of a
// text stays German (the German source text), as every log line does.
constexpr const char *kContext = "pixtrim::TfrmMain";
const char *const kFolderMissing =
    QT_TRANSLATE_NOOP("pixtrim::TfrmMain", "Das Eingegeben Verzeichnis existiert nicht!");
const char *const kDone = QT_TRANSLATE_NOOP("pixtrim::TfrmMain", "Fertig.");
const char *const kScanning = QT_TRANSLATE_NOOP("pixtrim::TfrmMain", "Suche Dateien...");
const char *const kFinishingAfterStop =
    QT_TRANSLATE_NOOP("pixtrim::TfrmMain", "Abbruch: warte auf %1 laufende Datei(en)...");
const char *const kDropRefused = QT_TRANSLATE_NOOP(
    "pixtrim::TfrmMain", "Abbruch läuft: die abgelegten Dateien wurden nicht übernommen.");

QString Shown(const char *text) { return QCoreApplication::translate(kContext, text); }
QString Logged(const char *text) { return QString::fromUtf8(text); }

// An empty text is no folder: it must never scan "/" or the current folder.
// The field holds a job path (native_name.h): looked up by its exact bytes.
bool IsExistingFolder(const QString &text) {
    if (text.isEmpty()) return false;
    return StatItem(text).isDir;
}

}  // namespace

// Busy cursor for the life of one job; afterwards, whatever happened, the
// default cursor, "Fertig." with the job's summary and a usable start button.
class TfrmMain::TJobScope {
public:
    explicit TJobScope(TfrmMain &window) : FWindow(window) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FWindow.BeginJobSummary();
    }
    ~TJobScope() {
        QApplication::restoreOverrideCursor();
        FWindow.pgBar->ShowNow();
        try {
            FWindow.ShowJobSummary();
        } catch (...) {
            FWindow.ShowStatus(Shown(kDone));
        }
        FWindow.btnStart->setEnabled(true);
    }
    TJobScope(const TJobScope &) = delete;
    TJobScope &operator=(const TJobScope &) = delete;

private:
    TfrmMain &FWindow;
};

CollectSwitches TfrmMain::Switches() const {
    return {chkWithSubDir->isChecked(), chkBMP->isChecked(), chkPNG->isChecked()};
}

void TfrmMain::btnStartClick() {
    if (FDestroyed || JobRunning()) return;
    btnStart->setEnabled(false);
    FEndeTag = 0;
    ClearLog();
    ShowStatus(QString());
    FStopRequested = false;

    const QString dir = edDir->text();
    if (!IsExistingFolder(dir)) {
        ShowStatus(Shown(kFolderMissing));
        pgBar->SetPosition(0);  // a full bar from the last job beside the error would read as done
        btnStart->setEnabled(true);
        return;
    }

    TJobScope scope(*this);
    FFileList.clear();
    pgBar->SetPosition(0);
    pgBar->SetMax(100);
    // The scan runs on this thread: show what is going on before it starts.
    ShowStatus(Shown(kScanning));
    repaint();
    try {
        FBaseDir = IncludeTrailingSeparator(dir);
        FolderProblems problems;
        ScanDir(FFileList, FBaseDir, Switches(), &problems);
        FFoldersNotReadable = static_cast<int64_t>(problems.size());
        pgBar->SetMax(static_cast<int>(FFileList.size()));
        RunJob();
    } catch (const std::exception &e) {
        AppendLog(QString::fromLocal8Bit(e.what()));
    }
}

void TfrmMain::btnEndeClick() {
    FStopRequested = true;
    if (btnStart->isEnabled() || FEndeTag == 1) {
        close();
    } else {
        AppendLog(QStringLiteral("Abbruch"));
    }
    FEndeTag = 1;
}

void TfrmMain::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent *event) {
    QStringList names;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile()) names << NameFromFileUrl(url);
    if (names.isEmpty()) return;
    event->acceptProposedAction();
    FormDropFiles(names);
}

void TfrmMain::FormDropFiles(const QStringList &fileNames) {
    if (FDestroyed) return;
    if (JobRunning()) {
        JoinRunningJob(fileNames);
        return;
    }
    ClearLog();
    FolderProblems problems;
    AddNamedItems(FFileList, FBaseDir, fileNames, Switches(), &problems);
    FFoldersNotReadable = static_cast<int64_t>(problems.size());
    // A folder among the names was scanned (it became the base folder).
    if (!FBaseDir.isEmpty()) ShowStatus(Shown(kDone));
    if (!FFileList.empty()) tmrStartVerzDrop->start();
}

// Files dropped while a job runs join it: they go to the end of its list,
// count on the progress bar and get their log line when handed out. The
// job's base folder stays. Once the user has stopped the job nothing joins;
// the status line says so.
void TfrmMain::JoinRunningJob(const QStringList &fileNames) {
    if (FStopRequested) {
        ShowStatus(Shown(kDropRefused));
        AppendLog(Logged(kDropRefused));
        return;
    }
    QString dropBase;  // the running job keeps FBaseDir
    const auto before = FFileList.size();
    FolderProblems problems;
    AddNamedItems(FFileList, dropBase, fileNames, Switches(), &problems);
    FFoldersNotReadable += static_cast<int64_t>(problems.size());
    const auto added = static_cast<int>(FFileList.size() - before);
    if (added > 0) pgBar->SetMax(pgBar->Max() + added);
}

void TfrmMain::ReadCommandLine() {
    if (FCommandLine.isEmpty()) return;
    ClearLog();
    FolderProblems problems;
    AddNamedItems(FFileList, FBaseDir, FCommandLine, Switches(), &problems);
    FFoldersNotReadable = static_cast<int64_t>(problems.size());
    if (!FBaseDir.isEmpty()) ShowStatus(Shown(kDone));
    if (!FFileList.empty()) tmrStartVerzDrop->start();
}

void TfrmMain::tmrStartVerzDropTimer() {
    tmrStartVerzDrop->stop();
    // A job already running takes up the list itself (or after its end).
    if (FDestroyed || JobRunning() || FFileList.empty()) return;
    btnStart->setEnabled(false);
    FEndeTag = 0;
    ShowStatus(QString());
    FStopRequested = false;

    TJobScope scope(*this);
    pgBar->SetPosition(0);
    pgBar->SetMax(100);
    try {
        DeriveBaseDir(FFileList, FBaseDir);
        edDir->setText(FBaseDir);
        pgBar->SetMax(static_cast<int>(FFileList.size()));
        RunJob();
    } catch (const std::exception &e) {
        AppendLog(QString::fromLocal8Bit(e.what()));
    }
}

// One dispatcher run. Files dropped during its final wait, when it no longer
// takes from the list, start a follow-up job through the timer; after a stop
// the list is left empty, as a stopped job leaves it.
void TfrmMain::RunJob() {
    FDispatcher->RunJob();
    WaitForFilesInHand();
    if (FStopRequested || FDestroyed) {
        FFileList.clear();
    } else if (!FFileList.empty()) {
        tmrStartVerzDrop->start();
    }
}

void TfrmMain::THost::appendLog(const QString &line) { FWindow.AppendLog(line); }

void TfrmMain::THost::setStatus(const QString &text) { FWindow.ShowStatusSoon(text); }

void TfrmMain::THost::advanceProgress() { FWindow.pgBar->StepIt(); }

bool TfrmMain::THost::makeSmall() { return FWindow.chkSmall->isChecked(); }

int32_t TfrmMain::THost::rate() { return FWindow.edCompress->value(); }

}  // namespace pixtrim

namespace pixtrim {

// After a stop the dispatcher returns while workers still write the files
// they hold. "Fertig." and a usable start button wait for them, so that
// nobody takes the medium away during a replacement. Counts as part of the
// job: drops are refused and no other job starts meanwhile. After a normal
// end only the last reports of files already written are awaited, so that
// the summary counts every file.
void TfrmMain::WaitForFilesInHand() {
    if (FDestroyed) return;
    FWaitingForWorkers = true;
    const WorkerTables &tables = FPool->tables();
    for (;;) {
        int busy = 0;
        for (int i = 0; i < kWorkerCount; ++i)
            if (tables.WorkerBusy[i].load() != 0 && mayStillReport(tables, i))
                ++busy;  // else never reports
        if (busy == 0 || FDestroyed) break;
        if (FStopRequested) ShowStatus(Shown(kFinishingAfterStop).arg(busy));
        WaitForNextEvents();
    }
    FWaitingForWorkers = false;
}

}  // namespace pixtrim
