// TfrmMain: the log list and its clipboard menu.

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>

#include "fMain.h"
#include "log_list.h"

namespace pixtrim {

void TfrmMain::AppendLog(const QString &line) { lstLog->Append(line); }

void TfrmMain::ClearLog() { lstLog->Clear(); }

int TfrmMain::LogLineCount() const { return lstLog->count(); }

void TfrmMain::SelectLogLine(int row) {
    if (row < 0 || row >= lstLog->count()) return;
    lstLog->setCurrentRow(row);
    lstLog->scrollTo(lstLog->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
}

void TfrmMain::popCpyPopup() {
    // The menu names what the user sees: the view with every line so far.
    lstLog->CatchUp();
    mnCypAll->setEnabled(lstLog->count() > 0);
    mnCpy1->setEnabled(mnCypAll->isEnabled() && lstLog->SelectedLine().has_value());
}

void TfrmMain::mnCpy1Click() {
    if (lstLog->count() == 0) return;
    if (const auto line = lstLog->SelectedLine()) QGuiApplication::clipboard()->setText(*line);
}

void TfrmMain::mnCypAllClick() { QGuiApplication::clipboard()->setText(lstLog->Joined(u"\r\n")); }

}  // namespace pixtrim
