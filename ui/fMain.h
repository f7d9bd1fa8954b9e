#pragma once
// TfrmMain: the program's one window. A fixed, always-on-top panel of
// controls with the log list beside it, and every handler of the window:
// start, end, drops, the command line, the log and its clipboard menu, the
// pixel limit and its menu, the stored settings, help and the about box. The
// job itself is the engine's: collection functions fill FFileList, the
// dispatcher works it off over the eight workers, and the window is the
// dispatcher's host (log, status line, progress bar, rate, halving switch,
// stop request).
//
// Thread rules: every member is for the user-interface thread only. The
// workers reach the window only through their synchronous reports, which
// run here while the worker waits.

#include <cstdint>
#include <memory>

#include <QIcon>
#include <QStringList>
#include <QWidget>

#include "job/collection.h"

class QCheckBox;
class QLabel;
class QAction;
class QMenu;
class QMouseEvent;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace pixtrim {

class Dispatcher;
class WorkerPool;
class TDirectoryEdit;
class TFrameGate;
class TLogList;
class TfrmAbout;
class TProgressBar;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    // `commandLine`: the file and folder names the program was started with
    // (without the program's own name); taken up when the window is shown.
    explicit TfrmMain(QStringList commandLine = {}, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The controls, by the names the handlers use.
    QWidget *panMain;
    TDirectoryEdit *edDir;
    QCheckBox *chkWithSubDir;
    QCheckBox *chkBMP;
    QCheckBox *chkPNG;
    QCheckBox *chkSmall;
    QToolButton *spPopPixel;
    QLabel *Label1;
    QSpinBox *edCompress;
    QLabel *Label2;
    QToolButton *spHelp;
    QPushButton *btnStart;
    QPushButton *btnEnde;
    QToolButton *spView;
    TProgressBar *pgBar;
    QLabel *lbMsg;
    TLogList *lstLog;
    QMenu *popCpy;
    QAction *mnCpy1;
    QAction *mnCypAll;
    QMenu *popMxPix;
    QAction *mnMxPix;
    QAction *mnPix5120;
    QAction *mnPix3840;
    QAction *mnPix1920;
    QAction *mnPix1280;
    QTimer *tmrStartVerzDrop;
    // The rate field's menu entry for optimized, progressive coding.
    QAction *mnOptimize = nullptr;
    // Outside Windows the about entry's menu on the panel's free area (null on Windows).
    QMenu *popSystem = nullptr;
    // The about box: created on first use, then reused; owned by the window.
    TfrmAbout *frmAbout = nullptr;

    // Lifecycle and layout.
    void FormCreate();
    void FormShow();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void spViewClick();
    void FormClose();
    void FormDestroy();

    // Start, end, drop and command line.
    void btnStartClick();
    void btnEndeClick();
    void FormDropFiles(const QStringList &fileNames);
    void ReadCommandLine();
    void tmrStartVerzDropTimer();

    // The log and its clipboard menu.
    void AppendLog(const QString &line);
    void ClearLog();
    void popCpyPopup();
    void mnCpy1Click();
    void mnCypAllClick();
    int LogLineCount() const;
    // Selects line `row` and scrolls it into view; nothing for a row not there.
    void SelectLogLine(int row);

    // The pixel limit. `sender` as the toolkit passes it; handlers check its kind.
    void mnMxPixClick();
    void mnPixCountFixClick(QObject *sender);
    void spPopPixelClick(QObject *sender);
    void spMouseUp(QObject *sender, Qt::MouseButton button);
    void UpdatePixelLimit(int32_t newLimit);

    // The system-menu command (WM_SYSCOMMAND's wParam on Windows; the about
    // entry's menu elsewhere sends SysCmdAbout here too).
    void WMSysCommand(quintptr command);

    // Reading the job state (tests and the host).
    bool StopRequested() const { return FStopRequested; }
    bool JobRunning() const;
    int32_t MaxPixelLimit() const { return FMaxPixelLimit; }
    const FileList &FileNames() const { return FFileList; }
    const QString &BaseDir() const { return FBaseDir; }
    // True once every worker has ended and been released (after FormDestroy).
    bool WorkersGone() const;
    // Worker `index`'s copy of the pixel limit; -1 when it is gone.
    int32_t WorkerMaxPixel(int index) const;
    // Whether worker `index` codes optimized and progressive; false when it is gone.
    bool WorkerOptimizes(int index) const;

    static QString MakerNotice();
    static QIcon ProgramIcon();  // 16 x 16 and 32 x 32
    static constexpr int kDesignDpi = 96;
    static constexpr int kLogWidth = 300;  // the open log, never scaled

protected:
    // Run from FormCreate, FormClose, F1 and the "?" button. The settings
    // live in the user's store (settings/); help opens the built-in page.
    virtual void LoadSettings();
    virtual void SaveSettings();
    virtual void UpdateSmallCaption();
    virtual void AddSystemMenuEntry();
    virtual void ShowHelp();

    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class THost;
    class TJobScope;

    void CreateControls();
    void CreatePixelMenu();
    void CreateCodingEntry();
    void ApplyCoding();
    void ShowAbout();
    void SetTabOrder();
    void ConnectHandlers();
    void CheckFolderEdit();
    CollectSwitches Switches() const;
    void RunJob();
    void WaitForFilesInHand();
    void JoinRunningJob(const QStringList &fileNames);
    void SetClientWidth(int width);
    // The status line: at once (replacing a text still waiting for its
    // frame), or, for the job's per-file texts, within the next frame.
    void ShowStatus(const QString &text);
    void SetStatusText(const QString &text);
    void ShowStatusSoon(const QString &text);
    void AlignRateBaseline();
    // The job's summary (fMain_summary.cpp): counting starts with the job;
    // at its end the status line and the log's last line say what it did.
    void BeginJobSummary();
    void ShowJobSummary();
    void SelectProblemLine();

    bool FStopRequested = false;
    FileList FFileList;
    QString FBaseDir;
    int32_t FMaxPixelLimit = 3840;
    int FEndeTag = 0;  // the end button's Tag: 1 after a press during the current job
    bool FShown = false;
    bool FDestroyed = false;
    bool FWaitingForWorkers = false;  // a stopped job's files still being finished
    QStringList FCommandLine;
    QString FStatusSoon;                // the newest per-file status text
    TFrameGate *FStatusGate = nullptr;  // shows FStatusSoon at display rate
    int FProblemRow = -1;               // the last job's first failed or unreadable file in the log
    // Folders the collection of the coming (or running) job could not read
    // or enter, for its summary.
    int64_t FFoldersNotReadable = 0;

    std::unique_ptr<THost> FHost;
    std::unique_ptr<WorkerPool> FPool;
    std::unique_ptr<Dispatcher> FDispatcher;
};

}  // namespace pixtrim
