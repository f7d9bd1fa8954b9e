#pragma once
// A folder field: a line edit with a 24-pixel browse button at its right end.
// The button opens a folder dialog that lists no hidden folders.

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace pixtrim {

class TDirectoryEdit final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 24;

    explicit TDirectoryEdit(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *edit() const { return FEdit; }
    QToolButton *button() const { return FButton; }

    // The dialog the browse button opens; public so that it can be driven.
    void Browse();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLineEdit *FEdit;
    QToolButton *FButton;
};

}  // namespace pixtrim
