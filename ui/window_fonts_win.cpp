// The window's fonts on Windows: "MS Sans Serif" as designed. Where it is
// not installed (wine has none of its own), "Microsoft Sans Serif", its
// scalable twin, and then faces that keep the design's captions inside their
// controls as it does. The log toggle's arrow (U+27AD) comes from the first
// installed face that has the glyph, since "MS Sans Serif" has none.

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QStringList>

#include "window_fonts.h"

namespace pixtrim {

namespace {

constexpr char32_t kArrow = 0x27AD;

QFont Font(const QString &family, int pixelSize, bool bold) {
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

bool Installed(const QString &family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// The designed face or the first stand-in whose widest captions fit their
// controls at 11 px: the label (115 px) and the check box's text beside its
// box (133 px, about 20 of them for the box).
const QString &DialogFamily() {
    static const QString family = [] {
        const QStringList faces{QStringLiteral("MS Sans Serif"),
                                QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans Narrow"),
                                QStringLiteral("Arial Narrow"), QStringLiteral("Tahoma")};
        for (const QString &face : faces) {
            if (!Installed(face)) continue;
            const QFontMetrics m(Font(face, 11, false));
            if (m.horizontalAdvance(QStringLiteral("Soll-Komprimierungsrate:")) <= 115 &&
                m.horizontalAdvance(QStringLiteral("Mit Unterverzeichnissen")) <= 113)
                return face;
        }
        return faces.first();  // the system's own substitute
    }();
    return family;
}

// The dark pixels `text` leaves in `font` on a white square.
int Ink(const QFont &font, const QString &text) {
    QImage image(48, 48, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 48, 48), Qt::AlignCenter, text);
    }
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) ink += row[x] < 128 ? 1 : 0;
    }
    return ink;
}

// Whether the face draws `text` bold at `pixelSize`, not just its regular
// glyphs under a bold name: a face of fixed bitmap sizes (wine's MS Sans
// Serif) has neither a bold form nor one the system can make.
bool DrawsBold(const QString &family, int pixelSize, const QString &text) {
    return Ink(Font(family, pixelSize, true), text) > Ink(Font(family, pixelSize, false), text);
}

}  // namespace

QFont WindowFont() { return Font(DialogFamily(), 11, false); }

// The designed face where it draws the "?" bold, else the first stand-in
// that does.
QFont HelpButtonFont() {
    static const QString family = [] {
        const QString text = QStringLiteral("?");
        const QStringList faces{DialogFamily(), QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Tahoma"), QStringLiteral("Arial"),
                                QStringLiteral("Liberation Sans")};
        for (const QString &face : faces) {
            if (Installed(face) && DrawsBold(face, 16, text)) return face;
        }
        return DialogFamily();
    }();
    return Font(family, 16, true);
}

QFont ArrowFont() {
    const QStringList faces{DialogFamily(),
                            QStringLiteral("Segoe UI Symbol"),
                            QStringLiteral("Segoe UI"),
                            QStringLiteral("DejaVu Sans"),
                            QStringLiteral("Arial Unicode MS"),
                            QStringLiteral("Lucida Sans Unicode")};
    for (const QString &face : faces) {
        if (!Installed(face)) continue;
        const QFont f = Font(face, 24, false);
        if (QFontMetrics(f).inFontUcs4(kArrow)) return f;
    }
    return Font(DialogFamily(), 24, false);  // the system's own font linking, if any
}

}  // namespace pixtrim
