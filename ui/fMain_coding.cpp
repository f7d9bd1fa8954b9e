// TfrmMain: the coding of the window's jobs. One checkable entry at the end
// of the rate field's context menu turns on optimized, progressive coding
// (pixtrim-batch --optimize --progressive) for every job from the next file
// on; it is stored as "Optimize".

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>

#include "fMain.h"
#include "job/worker_pool.h"

namespace pixtrim {

namespace {

// The rate field's own menu (its text's editing entries, step up and step
// down, as the toolkit builds it) with the entry below them.
class TRateFieldMenu final : public QObject {
public:
    TRateFieldMenu(QSpinBox *field, QAction *entry) : QObject(field), FField(field), FEntry(entry) {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != FField || event->type() != QEvent::ContextMenu) return false;
        auto *edit = FField->findChild<QLineEdit *>();
        if (edit == nullptr) return false;
        const auto *e = static_cast<QContextMenuEvent *>(event);
        QPointer<QMenu> menu = edit->createStandardContextMenu();
        menu->setObjectName(QStringLiteral("popCompress"));
        menu->addSeparator();
        QAction *up = menu->addAction(QCoreApplication::translate("QAbstractSpinBox", "&Step up"));
        // Qt's own words for its spin boxes' entries, so that its German
        // texts translate them.
        QAction *down =
            menu->addAction(QCoreApplication::translate("QAbstractSpinBox", "Step &down"));
        up->setEnabled(!FField->isReadOnly() && FField->value() < FField->maximum());
        down->setEnabled(!FField->isReadOnly() && FField->value() > FField->minimum());
        menu->addSeparator();
        menu->addAction(FEntry);
        const QAction *chosen = menu->exec(e->globalPos());
        if (chosen == up) FField->stepUp();
        if (chosen == down) FField->stepDown();
        delete menu;  // created for this one popup; the entry stays the window's
        return true;
    }

private:
    QSpinBox *FField;
    QAction *FEntry;
};

}  // namespace

void TfrmMain::CreateCodingEntry() {
    mnOptimize = new QAction(tr("Speichere JPG optimiert und progressiv"), this);
    mnOptimize->setObjectName(QStringLiteral("mnOptimize"));
    mnOptimize->setCheckable(true);
    new TRateFieldMenu(edCompress, mnOptimize);
    connect(mnOptimize, &QAction::toggled, this, [this] { ApplyCoding(); });
}

void TfrmMain::ApplyCoding() {
    if (FPool)
        FPool->setCoding(mnOptimize->isChecked() ? JpegCoding::Progressive : JpegCoding::Standard);
}

bool TfrmMain::WorkerOptimizes(int index) const {
    if (!FPool || index < 0 || index >= kWorkerCount) return false;
    const QPointer<TCompressThread> &worker = FPool->tables().Workers[index];
    return !worker.isNull() && worker->FCoding.load() == JpegCoding::Progressive;
}

}  // namespace pixtrim
