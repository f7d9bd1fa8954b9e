#include "directory_edit.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

namespace pixtrim {

TDirectoryEdit::TDirectoryEdit(QWidget *parent)
    : QWidget(parent), FEdit(new QLineEdit(this)), FButton(new QToolButton(this)) {
    FEdit->setObjectName(QStringLiteral("edit"));
    FButton->setObjectName(QStringLiteral("browse"));
    FButton->setFocusPolicy(Qt::NoFocus);
    FButton->resize(kButtonWidth, FButton->height());  // scaled with the window
    FButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    FButton->setToolTip(tr("Verzeichnis auswählen"));
    setFocusProxy(FEdit);
    connect(FButton, &QToolButton::clicked, this, &TDirectoryEdit::Browse);
}

QString TDirectoryEdit::text() const { return FEdit->text(); }

void TDirectoryEdit::setText(const QString &text) { FEdit->setText(text); }

void TDirectoryEdit::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The button keeps its (scaled) width; the edit takes the rest.
    const int bw = FButton->width() > 0 ? FButton->width() : kButtonWidth;
    const int h = height();
    // With a width of 340 and a 24-pixel button, the edit gets 316 pixels and the button starts at
    // x = 316.
    FEdit->setGeometry(0, 0, width() - bw, h);
    FButton->setGeometry(width() - bw, 0, bw, h);
}

void TDirectoryEdit::Browse() {
    QFileDialog dialog(window(), tr("Verzeichnis auswählen"), FEdit->text());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // No QDir::Hidden: hidden folders are not offered.
    dialog.setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty()) FEdit->setText(QDir::toNativeSeparators(chosen.first()));
}

}  // namespace pixtrim
