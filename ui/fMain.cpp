// TfrmMain: controls, layout and the window's lifecycle.

#include "fMain.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include "directory_edit.h"
#include "frame_gate.h"
#include "job/compress_thread.h"
#include "job/dispatcher.h"
#include "job/folder_listing.h"
#include "job/worker_pool.h"
#include "log_list.h"
#include "main_host.h"
#include "progress_bar.h"
#include "scale_dpi.h"
#include "window_fonts.h"

// The icon's resources live in this static library; register them before use.
static void InitIconResources() { Q_INIT_RESOURCE(pixtrim); }

namespace pixtrim {

namespace {

constexpr int kClientWidth = 380;
constexpr int kClientHeight = 214;

// The new control belongs to its parent, which deletes it, so the window's plain control pointers
// need no clean-up. Positions are design pixels relative to the parent; ScaleControlDpi runs over
// the window afterwards.
template <class W>
W *Make(QWidget *parent, const char *name, int left, int top, int width, int height) {
    auto *w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QCheckBox *MakeCheck(QWidget *parent, const char *name, int top, int width, const QString &text) {
    auto *c = Make<QCheckBox>(parent, name, 9, top, width, 17);
    c->setText(text);
    return c;
}

// Without a focus policy a click leaves the focus where it was, so the field being edited keeps
// it. These buttons are therefore missing from SetTabOrder as well.
QToolButton *MakeSpeedButton(QWidget *parent, const char *name, int left, int top, int width,
                             int height, const QString &text) {
    auto *b = Make<QToolButton>(parent, name, left, top, width, height);
    b->setText(text);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

QIcon TfrmMain::ProgramIcon() {
    InitIconResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/pixtrim/pixtrim16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/pixtrim/pixtrim32.png"), QSize(32, 32));
    return icon;
}

QString TfrmMain::MakerNotice() {
    return QStringLiteral("Pixtrim \u00A9 Velmora \u2013 www.velmora.de");
}

// The order counts: the control pointers have no value until CreateControls has run, and the tab
// order, the connections, the event filter and FormCreate all read them.
TfrmMain::TfrmMain(QStringList commandLine, QWidget *parent)
    : QWidget(parent), FCommandLine(std::move(commandLine)), FHost(std::make_unique<THost>(*this)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(tr("Komprimiere JPG- Bilder V2.15228"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    setFont(WindowFont());
    setFixedSize(kClientWidth, kClientHeight);
    CreateControls();
    SetTabOrder();
    ConnectHandlers();
    qApp->installEventFilter(this);  // key preview
    FormCreate();
}

// The filter goes first because FormDestroy waits for the workers, whose reports still arrive
// meanwhile. That wait has to happen here, while the log and the other controls they write to
// still exist.
TfrmMain::~TfrmMain() {
    qApp->removeEventFilter(this);
    FormDestroy();
}

void TfrmMain::CreateControls() {
    panMain = Make<QWidget>(this, "panMain", 0, 0, kClientWidth, kClientHeight);

    edDir = Make<TDirectoryEdit>(panMain, "edDir", 9, 9, 340, 21);
    // The 340 pixels are shared between edit and button without a gap: the edit ends at 340 minus
    // the button's width, and the button starts there.
    edDir->edit()->setGeometry(0, 0, 340 - TDirectoryEdit::kButtonWidth, 21);
    edDir->button()->setGeometry(340 - TDirectoryEdit::kButtonWidth, 0,
                                 TDirectoryEdit::kButtonWidth, 21);

    chkWithSubDir = MakeCheck(panMain, "chkWithSubDir", 36, 133, tr("Mit Unterverzeichnissen"));
    chkBMP = MakeCheck(panMain, "chkBMP", 57, 160, tr("Wandle BMP in JPG- Dateien"));
    chkPNG = MakeCheck(panMain, "chkPNG", 78, 160, tr("Wandle PNG in JPG- Dateien"));
    chkSmall = MakeCheck(panMain, "chkSmall", 99, 269, QString());  // caption: UpdateSmallCaption
    chkSmall->setContextMenuPolicy(Qt::CustomContextMenu);          // popMxPix

    spPopPixel = MakeSpeedButton(panMain, "spPopPixel", 291, 99, 17, 16,
                                 QStringLiteral("\u00B7\u00B7\u00B7"));
    spPopPixel->setToolTip(tr("Pixelanzahl ändern..."));
    // Its right click opens popMxPix (spMouseUp); no other menu may answer it.
    spPopPixel->setContextMenuPolicy(Qt::PreventContextMenu);

    Label1 = Make<QLabel>(panMain, "Label1", 9, 123, 115, 13);
    Label1->setText(tr("Soll-Komprimierungsrate:"));
    edCompress = Make<QSpinBox>(panMain, "edCompress", 147, 120, 50, 21);
    // This range also bounds what the host's rate() hands to the job, as it passes the field's
    // value on unchanged.
    edCompress->setRange(0, 100);
    edCompress->setSingleStep(1);
    edCompress->setValue(25);
    Label2 = Make<QLabel>(panMain, "Label2", 207, 123, 8, 13);
    Label2->setText(QStringLiteral("%"));

    spHelp = MakeSpeedButton(panMain, "spHelp", 9, 150, 25, 25, QStringLiteral("?"));
    spHelp->setFont(HelpButtonFont());
    btnStart = Make<QPushButton>(panMain, "btnStart", 65, 150, 130, 25);
    btnStart->setText(tr("Start Komprimierung"));
    btnEnde = Make<QPushButton>(panMain, "btnEnde", 239, 150, 75, 25);
    btnEnde->setText(tr("Ende"));
    spView = MakeSpeedButton(panMain, "spView", 354, 150, 26, 25, QStringLiteral("\u27AD"));
    spView->setCheckable(true);
    spView->setFont(ArrowFont());

    pgBar = Make<TProgressBar>(panMain, "pgBar", 0, 181, 380, 20);
    pgBar->setFocusPolicy(Qt::NoFocus);
    lbMsg = Make<QLabel>(panMain, "lbMsg", 0, 201, 380, 13);
    lbMsg->setIndent(3);  // keeps the text off the window edge
    // The callback reads FStatusSoon when it runs, so of several texts set within one frame only
    // the newest is shown.
    FStatusGate = new TFrameGate(this, [this] { SetStatusText(FStatusSoon); });

    // A child of the window, not of the panel: it starts at the panel's right edge with no width,
    // and SetClientWidth gives it one when the log is opened.
    lstLog = Make<TLogList>(this, "lstLog", kClientWidth, 0, 0, kClientHeight);
    lstLog->setContextMenuPolicy(Qt::CustomContextMenu);
    lstLog->setVisible(false);

    popCpy = new QMenu(this);
    popCpy->setObjectName(QStringLiteral("popCpy"));
    mnCpy1 = popCpy->addAction(tr("Kopiere Zeile in Zwischenablage"));
    mnCpy1->setObjectName(QStringLiteral("mnCpy1"));
    mnCypAll = popCpy->addAction(tr("Kopiere alles in Zwischenablage"));
    mnCypAll->setObjectName(QStringLiteral("mnCypAll"));

    CreatePixelMenu();
    // Has to follow the creation of edCompress, because the entry's menu installs an event filter
    // on that field.
    CreateCodingEntry();

    tmrStartVerzDrop = new QTimer(this);
    tmrStartVerzDrop->setObjectName(QStringLiteral("tmrStartVerzDrop"));
    // One shot per start: the handler of a drop or the command line can return first, and the job,
    // which keeps its caller until it ends, then runs from the timer.
    tmrStartVerzDrop->setSingleShot(true);
    tmrStartVerzDrop->setInterval(10);
}

// Links neighbours pairwise, ten controls by nine calls. The order is not the visual one: both
// buttons come before chkBMP. The progress bar is in the chain but takes no focus, so Tab goes
// from the rate field straight to chkPNG.
void TfrmMain::SetTabOrder() {
    const QList<QWidget *> order{edDir->edit(), chkWithSubDir, btnStart, btnEnde, chkBMP,
                                 chkSmall,      edCompress,    pgBar,    chkPNG,  lstLog};
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void TfrmMain::ConnectHandlers() {
    connect(btnStart, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
    connect(btnEnde, &QPushButton::clicked, this, &TfrmMain::btnEndeClick);
    connect(spView, &QToolButton::clicked, this, &TfrmMain::spViewClick);
    connect(spHelp, &QToolButton::clicked, this, [this] { ShowHelp(); });
    connect(tmrStartVerzDrop, &QTimer::timeout, this, &TfrmMain::tmrStartVerzDropTimer);
    // popCpyPopup runs before the menu opens. The position arrives in the viewport's coordinates,
    // as with Qt's scroll areas, so it is mapped from there and not from the list.
    connect(lstLog, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        popCpyPopup();
        popCpy->popup(lstLog->viewport()->mapToGlobal(pos));
    });
    connect(mnCpy1, &QAction::triggered, this, &TfrmMain::mnCpy1Click);
    connect(mnCypAll, &QAction::triggered, this, &TfrmMain::mnCypAllClick);
    connect(spPopPixel, &QToolButton::clicked, this, [this] { spPopPixelClick(spPopPixel); });
    connect(chkSmall, &QCheckBox::customContextMenuRequested, this,
            [this](const QPoint &pos) { popMxPix->popup(chkSmall->mapToGlobal(pos)); });
    connect(mnMxPix, &QAction::triggered, this, &TfrmMain::mnMxPixClick);
    for (QAction *preset : {mnPix5120, mnPix3840, mnPix1920, mnPix1280})
        connect(preset, &QAction::triggered, this, [this, preset] { mnPixCountFixClick(preset); });
    // The end button is the window's cancel button.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape goes through the button's click and so follows btnEndeClick: during a job the first
    // press asks for a stop, the second closes the window; with no job it closes at once.
    connect(esc, &QShortcut::activated, btnEnde, &QPushButton::click);
}

// Defaults are set before LoadSettings, so that loading has the last word, and the pool comes
// after it to start with the resulting pixel limit. As this runs inside the constructor, the
// virtual calls reach TfrmMain's own versions, not those of a subclass.
void TfrmMain::FormCreate() {
    ScaleControlDpi(this, kDesignDpi);
    ShowStatus(MakerNotice());
    FStopRequested = false;
    FMaxPixelLimit = 3840;
    ClearLog();
    FFileList.clear();
    LoadSettings();
    UpdateSmallCaption();
    CheckFolderEdit();
    AddSystemMenuEntry();
    // The callbacks look up FDispatcher when they are called, not here, where it is still null.
    FPool = std::make_unique<WorkerPool>(
        this, [this](int32_t i, int32_t step) { FDispatcher->ThreadFinished(i, step); },
        [this](int32_t i, const QString &msg) { FDispatcher->ThreadError(i, msg); },
        FMaxPixelLimit);
    // ApplyCoding does nothing while there is no pool, so a change of the entry before this point
    // has not reached the workers; this call hands its state over.
    ApplyCoding();
    // Built on the pool's tables and the host, so it comes after both. Members are destroyed in
    // reverse order of declaration, which lets the dispatcher go before them.
    FDispatcher = std::make_unique<Dispatcher>(FPool->tables(), *FHost, FFileList, FBaseDir);
}

// A folder field that names no existing folder starts at the current folder.
void TfrmMain::CheckFolderEdit() {
    const QString dir = edDir->text();
    if (!dir.isEmpty() && StatItem(dir).isDir) return;
    const QString current = QDir::currentPath();
    if (!current.isEmpty()) edDir->setText(QDir::toNativeSeparators(current));
}

void TfrmMain::FormShow() { ReadCommandLine(); }

void TfrmMain::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
    // Only these four modifiers count. Other flags, such as the keypad's, do not keep F1 from
    // opening the help, while Shift+F1 does nothing here.
    constexpr Qt::KeyboardModifiers kModifiers =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (key == Qt::Key_F1 && (shift & kModifiers) == Qt::NoModifier) ShowHelp();
}

void TfrmMain::spViewClick() {
    // The button has already switched (checkable).
    SetClientWidth(panMain->width() + (spView->isChecked() ? kLogWidth : 0));
    if (spView->isChecked()) SelectProblemLine();
}

// The panel keeps its width and the list gets the rest. With an unscaled panel, 680 leaves the
// list 300, while 380 leaves 0 and hides it.
void TfrmMain::SetClientWidth(int width) {
    setFixedSize(width, height());
    const int logWidth = width - panMain->width();
    lstLog->setGeometry(panMain->width(), 0, logWidth, height());
    lstLog->setVisible(logWidth > 0);
}

// The status line's tool tip belongs to the job summary only: any other
// text takes it away.
void TfrmMain::SetStatusText(const QString &text) {
    lbMsg->setText(text);
    lbMsg->setToolTip(QString());
}

void TfrmMain::ShowStatus(const QString &text) {
    // Otherwise a per-file text still waiting would replace this one at the next frame.
    FStatusGate->Cancel();
    SetStatusText(text);
}

void TfrmMain::ShowStatusSoon(const QString &text) {
    FStatusSoon = text;
    FStatusGate->Request();
}

// Only asks for the stop and does not wait: a job still running ends through its own loop, and
// waiting for the workers is left to FormDestroy.
void TfrmMain::FormClose() {
    FStopRequested = true;
    tmrStartVerzDrop->stop();  // a job that has not begun yet does not begin
    SaveSettings();
}

void TfrmMain::FormDestroy() {
    if (FDestroyed) return;
    // Set before the pool stops, because events may arrive during that wait: the start button,
    // drops and the timer then return early, and WaitForFilesInHand leaves its loop. It also makes
    // the destructor's call harmless after an explicit one.
    FDestroyed = true;
    tmrStartVerzDrop->stop();
    FStopRequested = true;
    // Each worker finishes the file it holds (replacement and date included)
    // before it ends; its reports still reach the log meanwhile.
    if (FPool) FPool->stop();
    FFileList.clear();
}

bool TfrmMain::WorkersGone() const {
    // A worker counts as gone when its object has been deleted, which empties the QPointer; having
    // finished its work is not enough.
    if (!FPool) return true;
    for (int i = 0; i < kWorkerCount; ++i)
        if (!FPool->tables().Workers[i].isNull()) return false;
    return true;
}

// A stopped job runs on until its workers have finished the files they hold.
bool TfrmMain::JobRunning() const {
    // The first flag covers the time after the dispatcher has returned while files are still being
    // written; the dispatcher alone would already report the job as over.
    return FWaitingForWorkers || (FDispatcher && FDispatcher->isRunning());
}

int32_t TfrmMain::WorkerMaxPixel(int index) const {
    if (!FPool || index < 0 || index >= kWorkerCount) return -1;
    const QPointer<TCompressThread> &worker = FPool->tables().Workers[index];
    return worker.isNull() ? -1 : worker->FMaxPixel.load();
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event) {
    // Key preview: the window sees each key press once, before the control
    // that has the focus (a key travels on to the parents when the control
    // leaves it, and each step passes this filter again).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        QWidget *focus = focusWidget();
        // With the cursor in the folder field, F1 reaches the line edit first and counts there;
        // its later stops at the parents do not. Without a focus control the window itself is the
        // first stop.
        const bool first = focus != nullptr ? w == focus : w == this;
        // The filter sits on the application, so it also sees keys meant for other windows such as
        // the about box; those are left out here.
        if (w->window() == this && first) {
            const auto *key = static_cast<QKeyEvent *>(event);
            FormKeyDown(key->key(), key->modifiers());
        }
    }
    if (event->type() == QEvent::MouseButtonRelease && watched == spPopPixel) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Qt sends the release to the button that was pressed even if the pointer has left it, so
        // a release outside is dropped, as for a normal click.
        if (spPopPixel->rect().contains(mouse->position().toPoint()))
            spMouseUp(spPopPixel, mouse->button());
    }
    return QWidget::eventFilter(watched, event);
}

// The rate's digits sit on the same baseline as the label beside it: the
// spin box's text is placed from the top, as far down as the label's text.
// Where the edit draws its text is known only after it has painted once.
void TfrmMain::AlignRateBaseline() {
    auto *edit = edCompress->findChild<QLineEdit *>();
    if (edit == nullptr || !edit->isVisible()) return;
    // The label centres its text vertically, so half the spare height is added to its top. A label
    // at 123, 13 high with a 13 pixel font, gives 123.
    const int labelTop = Label1->mapTo(this, QPoint(0, 0)).y() +
                         std::max(0, (Label1->height() - Label1->fontMetrics().height()) / 2);
    // Measuring starts from top alignment without margins; a margin left in place would be counted
    // into the shift.
    edCompress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    edit->setTextMargins(0, 0, 0, 0);
    // Paints at once, unlike update(), so that the cursor rectangle read next reflects the new
    // alignment.
    edit->repaint();
    const int textTop = edit->mapTo(this, QPoint(0, 0)).y() +
                        edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().top();
    const int shift = labelTop - textTop;
    // A margin can only push the text down, and only by the spare height, or the digits would be
    // cut off. With an edit 17 high and a 13 pixel font, shifts of 0 to 4 pass; 5 goes back to
    // centring.
    if (shift < 0 || shift > edit->height() - edit->fontMetrics().height()) {
        edCompress->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    edit->setTextMargins(0, shift, 0, 0);
}

void TfrmMain::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Show events come again, for instance after the window was hidden, but the command line must
    // be taken up only once.
    if (FShown) return;
    FShown = true;
    // Needs the controls to be visible already, otherwise it returns without aligning anything.
    AlignRateBaseline();
    FormShow();
}

// The end button's close() and the title bar both arrive here. A running job does not hold the
// window open; it is only told to stop.
void TfrmMain::closeEvent(QCloseEvent *event) {
    FormClose();
    event->accept();
}

}  // namespace pixtrim
