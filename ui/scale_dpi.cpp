/*
 * Scales a widget tree from a design dpi to the screen's. Collect first records the widgets with
 * their fonts, then ScaleControlDpi resizes each and refits its font by line height. Sizes start
 * from the current geometry, so a second call would scale again.
 */
#include "scale_dpi.h"

#include <cstdlib>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

namespace pixtrim {

// a * b / c in 64 bits, halves rounded away from zero: 2 * 120 / 96 = 2.5 gives (480 + 96) / 192 =
// 3.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t p = static_cast<int64_t>(a) * b;
    const int64_t q = std::llabs(p) * 2 + std::llabs(static_cast<int64_t>(c));
    const int64_t r = q / (2 * std::llabs(static_cast<int64_t>(c)));
    return static_cast<int32_t>(((p < 0) != (c < 0)) ? -r : r);
}

// Must run before QApplication is constructed, which reads the variable.
void PrepareHighDpi() { qputenv("QT_ENABLE_HIGHDPI_SCALING", "0"); }

int PixelSizeForCellHeight(const QFont &font, int cellHeight) {
    QFont f(font);
    int best = 1;
    for (int px = 1; px <= cellHeight; ++px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).height() <= cellHeight) best = px;
    }
    return best;
}

namespace {

struct Measured {
    QWidget *widget;
    // A parent's setFont can reach its children, so a font read later might already be scaled.
    QFont font;  // as it was before any change
};

void Collect(QWidget *w, std::vector<Measured> &out) {
    out.push_back({w, w->font()});
    for (QObject *child : w->children()) {
        auto *cw = qobject_cast<QWidget *>(child);
        if (cw == nullptr || cw->isWindow()) continue;
        // Qt's own inner parts, such as a spin box's line edit, are left to their parent.
        if (cw->objectName().startsWith(QLatin1String("qt_"))) continue;
        Collect(cw, out);
    }
}

}  // namespace

void ScaleControlDpi(QWidget *control, int fromDpi) {
    const int dpiX = control->logicalDpiX();
    const int dpiY = control->logicalDpiY();
    if (dpiX == fromDpi && dpiY == fromDpi) return;

    std::vector<Measured> items;
    Collect(control, items);
    for (const Measured &m : items) {
        QWidget *w = m.widget;
        const QRect g = w->geometry();
        const QSize size(MulDiv(g.width(), dpiX, fromDpi), MulDiv(g.height(), dpiY, fromDpi));
        if (w->isWindow()) {
            // A fixed-size window would hold a plain resize to its old size.
            if (w->minimumSize() == w->maximumSize()) w->setFixedSize(size);
            else w->resize(size);
        } else {
            w->setGeometry(MulDiv(g.left(), dpiX, fromDpi), MulDiv(g.top(), dpiY, fromDpi),
                           size.width(), size.height());
        }
        QFont f(m.font);
        const int cell = MulDiv(QFontMetrics(m.font).height(), dpiY, fromDpi);
        f.setPixelSize(PixelSizeForCellHeight(m.font, cell));
        w->setFont(f);
    }
}

}  // namespace pixtrim
