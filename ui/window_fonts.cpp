/*
 * Builds each font through one helper from a family list in order of preference, a size and a
 * weight; sizes are in pixels, so the screen's dpi does not change them here.
 */
#include "window_fonts.h"

#include <QStringList>

namespace pixtrim {

namespace {

QFont Font(const QStringList &families, int pixelSize, bool bold) {
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

}  // namespace

QFont WindowFont() {
    return Font({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans")}, 11,
                false);
}

QFont HelpButtonFont() {
    return Font({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, 16, true);
}

QFont ArrowFont() { return Font({QStringLiteral("DejaVu Sans")}, 24, false); }

}  // namespace pixtrim
