#include "fABout.h"

#include <QLabel>
#include <QPushButton>

#include "window_fonts.h"

namespace pixtrim {

TfrmAbout::TfrmAbout(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(tr("Info zu Pixtrim"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(WindowFont());
    setFixedSize(262, 115);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(15, 9, 235, 52);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setText(AboutText());

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(93, 84, 75, 25);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

QString TfrmAbout::AboutText() {
    return tr("Pixtrim - Komprimieren von JPEG-Grafiken ") + QStringLiteral("\r\n") +
           tr("\u00A9 Velmora - Hard- und Softwareentwicklung ") + QStringLiteral("\r\n") +
           tr("Internet: www.velmora.de ") + QStringLiteral("\r\n") + tr("E-Mail: info@velmora.de");
}

}  // namespace pixtrim
