#pragma once
// The window's fonts. The design's sans-serif at 11 pixels is met by
// Liberation Sans Narrow, which keeps every caption inside its control;
// DejaVu Sans supplies the symbols the narrow face lacks.

#include <QFont>

namespace pixtrim {

QFont WindowFont();      // every control: character height 11 px
QFont HelpButtonFont();  // the "?" button: 16 px, bold
QFont ArrowFont();       // the log toggle's arrow: 24 px

}  // namespace pixtrim
