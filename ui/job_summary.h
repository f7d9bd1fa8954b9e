#pragma once
// The window's words for what a job did: "Fertig." followed by the counts
// above zero (failures first) and the bytes before and after, in German
// words and number format, e.g.
//   "Fertig. 2 Fehler, 160 ersetzt, 5 behalten – 120,4 MB → 41,2 MB (66 % gespart)",
// or in English words and number format:
//   "Done. 2 failed, 160 replaced, 5 kept – 120.4 MB → 41.2 MB (66% saved)".
// The counts come from the engine's tally, the same the batch prints.

#include <QString>

#include "job/outcome_tally.h"
#include "ui_language.h"

class QFont;
class QFontMetrics;

namespace pixtrim {

// The dash and arrow between the parts: "–" and "→" where the font (with
// its fallbacks) draws them, else "-" and "->".
struct SummaryGlyphs {
    QString dash = QStringLiteral("\u2013");
    QString arrow = QStringLiteral("\u2192");
};
SummaryGlyphs SummaryGlyphsFor(const QFont &font);

// The whole summary; just "Fertig." ("Done.") when no file was handed over.
QString JobSummaryText(const JobTotals &totals, const SummaryGlyphs &glyphs,
                       UiLanguage language = UiLanguage::German);

// The summary shortened to `width` pixels of `metrics`, never wider: the
// less telling parts go first (unchanged, already done, kept, then the
// sizes down to the share saved, then the replaced count), so that
// "Fertig." and the failures stay to the last; only then is it elided.
QString FittedJobSummary(const JobTotals &totals, const SummaryGlyphs &glyphs,
                         const QFontMetrics &metrics, int width,
                         UiLanguage language = UiLanguage::German);

}  // namespace pixtrim
