#include "log_list.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QStyledItemDelegate>

#include "frame_gate.h"

namespace pixtrim {

int TLogModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : FPublished;
}

QVariant TLogModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= FPublished) return {};
    return FLines.Line(static_cast<std::size_t>(index.row()));
}

bool TLogModel::Publish() {
    const int total = static_cast<int>(FLines.Size());
    if (total == FPublished) return false;
    beginInsertRows({}, FPublished, total - 1);
    FPublished = total;
    endInsertRows();
    return true;
}

void TLogModel::Clear() {
    beginResetModel();
    FLines.Clear();
    FPublished = 0;
    endResetModel();
}

namespace {

// With uniform item sizes the view measures one row (its last) for all of
// them; this widens that measure to the widest line the log holds, which
// the log keeps up to date as lines come.
class TLogRowDelegate final : public QStyledItemDelegate {
public:
    TLogRowDelegate(QObject *parent, const int &widest)
        : QStyledItemDelegate(parent), FWidest(widest) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int textWidth = option.fontMetrics.horizontalAdvance(index.data().toString());
        size.setWidth(size.width() + std::max(0, FWidest - textWidth));
        return size;
    }

private:
    const int &FWidest;
};

}  // namespace

TLogList::TLogList(QWidget *parent)
    : QListView(parent),
      FModel(new TLogModel(this)),
      FGate(new TFrameGate(this, [this] { CatchUp(); })) {
    // Every line is one line of the same font: the view measures one row,
    // never each of them.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setModel(FModel);
    setItemDelegate(new TLogRowDelegate(this, FWidest));
}

void TLogList::Append(const QString &line) {
    FModel->Append(line);
    FWidest = std::max(FWidest, fontMetrics().horizontalAdvance(line));
    FFollowLast = true;
    if (isVisible()) FGate->Request();
}

void TLogList::Clear() {
    FGate->Cancel();
    FFollowLast = false;
    FWidest = 0;
    FModel->Clear();
}

int TLogList::currentRow() const {
    if (FFollowLast) return count() - 1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TLogList::setCurrentRow(int row) {
    FGate->Cancel();
    FModel->Publish();
    FFollowLast = false;
    setCurrentIndex(FModel->index(row));
}

std::optional<QString> TLogList::SelectedLine() const {
    const int row = currentRow();
    if (row < 0 || row >= count()) return std::nullopt;
    return line(row);
}

void TLogList::CatchUp() {
    FGate->Cancel();
    if (!isVisible()) return;  // showing it catches up
    QElapsedTimer took;
    took.start();
    FModel->Publish();
    if (!FFollowLast) return;
    FFollowLast = false;
    const QModelIndex last = FModel->index(count() - 1);
    setCurrentIndex(last);
    scrollTo(last, QAbstractItemView::PositionAtBottom);
    // The view lays out every row again when rows come (a few ms for
    // 100,000): it follows more slowly as the log grows, so that it never
    // takes more than about a tenth of this thread while a job runs.
    FGate->SetFrame(
        static_cast<int>(std::clamp<qint64>(10 * took.elapsed(), TFrameGate::kFrameMs, 1000)));
}

void TLogList::showEvent(QShowEvent *event) {
    QListView::showEvent(event);
    const bool linesCame = FFollowLast;
    CatchUp();
    // Closed, the view had no size and lost its place: the selected line
    // (the last one, unless the user or the job's summary chose another)
    // is shown again.
    if (!linesCame && currentIndex().isValid()) scrollTo(currentIndex());
}

}  // namespace pixtrim
