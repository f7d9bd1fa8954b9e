// TfrmMain: the log list and its clipboard menu.

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>

#include "fMain.h"

namespace pixtrim {

void TfrmMain::AppendLog(const QString &line) {
    lstLog->addItem(line);
    const int last = lstLog->count() - 1;
    lstLog->setCurrentRow(last);
    lstLog->scrollToItem(lstLog->item(last));
}

void TfrmMain::ClearLog() { lstLog->clear(); }

int TfrmMain::LogLineCount() const { return lstLog->count(); }

void TfrmMain::SelectLogLine(int row) {
    if (row < 0 || row >= lstLog->count()) return;
    lstLog->setCurrentRow(row);
    lstLog->scrollToItem(lstLog->item(row), QAbstractItemView::PositionAtCenter);
}

void TfrmMain::popCpyPopup() {
    mnCypAll->setEnabled(lstLog->count() > 0);
    mnCpy1->setEnabled(mnCypAll->isEnabled() && !lstLog->selectedItems().isEmpty());
}

void TfrmMain::mnCpy1Click() {
    if (lstLog->count() == 0) return;
    const QList<QListWidgetItem *> selected = lstLog->selectedItems();
    if (selected.isEmpty()) return;
    QGuiApplication::clipboard()->setText(selected.first()->text());
}

void TfrmMain::mnCypAllClick() {
    QString all;
    for (int i = 0; i < lstLog->count(); ++i) all += lstLog->item(i)->text() + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(all);
}

}  // namespace pixtrim
