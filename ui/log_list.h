#pragma once
// The window's log: a list of text lines in the order they were added, one
// selected line, no limit on the number of lines. Adding a line costs the
// same whatever the log already holds: it goes to the end of the lines, and
// the view learns of the new lines, selects the last one and scrolls to it
// in one step per frame (longer frames for a long log), and only while it is
// visible (on showing it catches up). The last line added is the selected
// one from the moment it is added, also before the view has caught up.
// Every row is as wide as the widest line, so a long line (a deep path, an
// error message) can be scrolled to its end instead of being cut off.
//
// Thread rules: user-interface thread only.

#include <optional>

#include <QAbstractListModel>
#include <QListView>
#include <QString>

#include "log_lines.h"

namespace pixtrim {

class TFrameGate;

// The lines, and how many of them the view has been told of.
class TLogModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const TLogLines &Lines() const { return FLines; }
    void Append(const QString &line) { FLines.Append(line); }
    // Tells the view of the lines added since the last call; false when
    // there were none.
    bool Publish();
    void Clear();

private:
    TLogLines FLines;
    int FPublished = 0;
};

class TLogList final : public QListView {
public:
    explicit TLogList(QWidget *parent = nullptr);

    void Append(const QString &line);
    void Clear();

    int count() const { return static_cast<int>(FModel->Lines().Size()); }
    QString line(int row) const { return FModel->Lines().Line(static_cast<std::size_t>(row)); }
    // Every line, each followed by `lineEnd`.
    QString Joined(QStringView lineEnd) const { return FModel->Lines().Joined(lineEnd); }

    // The selected row, -1 when none.
    int currentRow() const;
    // Selects `row` (as the user does by clicking it) and shows it.
    void setCurrentRow(int row);
    std::optional<QString> SelectedLine() const;

    // Brings the view up to date now: every line in it, the last one added
    // selected and visible (only while shown).
    void CatchUp();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TLogModel *FModel;
    TFrameGate *FGate;
    bool FFollowLast = false;  // lines were added since the view last selected one
    int FWidest = 0;           // text width of the widest line, in pixels
};

}  // namespace pixtrim
