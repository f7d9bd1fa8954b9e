#pragma once
// Rescaling a window designed at one dpi to the screen's dpi. Qt's own
// high-DPI scaling is switched off (PrepareHighDpi) so that the window sees
// the real logical dpi and sizes every control itself.

#include <cstdint>

class QFont;
class QWidget;

namespace pixtrim {

// a * b / c rounded to the nearest whole number, halves away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Must run before the application object exists.
void PrepareHighDpi();

// The largest pixel size whose cell height (ascent + descent) is at most
// `cellHeight`; never below 1.
int PixelSizeForCellHeight(const QFont &font, int cellHeight);

// Scales position, size and font of `control` and of every control inside it
// from `fromDpi` to the screen's dpi. Each font is scaled once from the value
// it had before the call, so a child that inherits its parent's font is not
// scaled twice. A top-level window keeps its position. Qt's own inner
// widgets (objectName "qt_...") follow their owner and are left alone.
void ScaleControlDpi(QWidget *control, int fromDpi);

}  // namespace pixtrim
