#include "job_summary.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QStringList>

namespace pixtrim {

namespace {

// The words and number format of one language.
struct Words {
    QLocale locale;
    QString done;
    QString failed;
    QString unreadable;
    QString foldersNotReadable;
    QString replaced;
    QString kept;
    QString alreadyDone;
    QString unchanged;
    QString percentSaved;  // after the number: " % gespart", "% saved"
    QString below1;        // a saving too small to round to 1
};

const Words &WordsFor(UiLanguage language) {
    static const Words german{QLocale(QLocale::German, QLocale::Germany),
                              QStringLiteral("Fertig."),
                              QStringLiteral("Fehler"),
                              QStringLiteral("nicht lesbar"),
                              QStringLiteral("Ordner nicht lesbar"),
                              QStringLiteral("ersetzt"),
                              QStringLiteral("behalten"),
                              QStringLiteral("schon komprimiert"),
                              QStringLiteral("unverändert"),
                              QStringLiteral(" % gespart"),
                              QStringLiteral("< 1")};
    static const Words english{QLocale(QLocale::English, QLocale::UnitedStates),
                               QStringLiteral("Done."),
                               QStringLiteral("failed"),
                               QStringLiteral("not readable"),
                               QStringLiteral("folders not readable"),
                               QStringLiteral("replaced"),
                               QStringLiteral("kept"),
                               QStringLiteral("already done"),
                               QStringLiteral("unchanged"),
                               QStringLiteral("% saved"),
                               QStringLiteral("< 1")};
    return language == UiLanguage::English ? english : german;
}

QString Count(const Words &w, int64_t n) { return w.locale.toString(static_cast<qlonglong>(n)); }

// Both sizes in the unit the larger one reads best in, as the file manager
// counts them (1 KB = 1024 bytes): KB below 1 MB, MB with one decimal below
// 10 GB, GB with one decimal above.
enum class Unit { KB, MB, GB };

Unit UnitFor(int64_t bytes) {
    constexpr int64_t kMiB = int64_t{1} << 20;
    if (bytes < kMiB) return Unit::KB;
    if (bytes < 10 * (int64_t{1} << 30)) return Unit::MB;
    return Unit::GB;
}

QString Size(const Words &w, int64_t bytes, Unit unit) {
    const auto b = static_cast<double>(bytes);
    switch (unit) {
        case Unit::KB:
            return w.locale.toString(std::llround(b / 1024.0)) + QStringLiteral(" KB");
        case Unit::MB:
            return w.locale.toString(b / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
        case Unit::GB:
            return w.locale.toString(b / (1024.0 * 1024.0 * 1024.0), 'f', 1) +
                   QStringLiteral(" GB");
    }
    return QString();
}

// The share saved in whole percent, rounded, but never overstated at the
// ends: while bytes remain it is at most 99 %, and a saving too small to
// round to 1 % reads "< 1 %" rather than nothing at all.
QString SharePercent(const Words &w, int64_t before, int64_t after) {
    const int64_t rounded =
        std::llround(100.0 * static_cast<double>(before - after) / static_cast<double>(before));
    if (after < before && rounded < 1) return w.below1;
    if (after > 0 && rounded > 99) return w.locale.toString(99);
    return w.locale.toString(rounded);
}

// The parts of one summary, each in its place; shortening empties some.
struct Parts {
    QString done;
    QStringList failures;  // failed, not readable, folders not readable
    QString replaced;
    QString kept;
    QString alreadyDone;
    QString unchanged;
    QString sizes;  // "120,4 MB → 41,2 MB (66 % gespart)"
    QString share;  // "66 % gespart", when the sizes are left out
};

// "160 ersetzt"; empty for none.
QString CountPart(const Words &w, int64_t n, const QString &word) {
    return n > 0 ? Count(w, n) + QLatin1Char(' ') + word : QString();
}

QString Text(const Parts &p, const SummaryGlyphs &glyphs) {
    QStringList counts = p.failures;
    for (const QString *part : {&p.replaced, &p.kept, &p.alreadyDone, &p.unchanged})
        if (!part->isEmpty()) counts << *part;
    const QString bytes = !p.sizes.isEmpty() ? p.sizes : p.share;
    QString text = p.done;
    if (!counts.isEmpty()) text += QLatin1Char(' ') + counts.join(QStringLiteral(", "));
    if (!bytes.isEmpty()) {
        text += counts.isEmpty() ? QStringLiteral(" ")
                                 : QLatin1Char(' ') + glyphs.dash + QLatin1Char(' ');
        text += bytes;
    }
    return text;
}

Parts PartsOf(const JobTotals &t, const SummaryGlyphs &glyphs, const Words &w) {
    Parts p;
    p.done = w.done;
    if (t.handedOver <= 0 && t.foldersNotReadable <= 0) return p;
    for (const QString &part :
         {CountPart(w, t.failed, w.failed), CountPart(w, t.unreadable, w.unreadable),
          CountPart(w, t.foldersNotReadable, w.foldersNotReadable)})
        if (!part.isEmpty()) p.failures << part;
    p.replaced = CountPart(w, t.replaced, w.replaced);
    p.kept = CountPart(w, t.kept, w.kept);
    p.alreadyDone = CountPart(w, t.alreadyDone, w.alreadyDone);
    p.unchanged = CountPart(w, t.unchanged, w.unchanged);
    if (t.bytesBefore > 0) {
        p.share = SharePercent(w, t.bytesBefore, t.bytesAfter) + w.percentSaved;
        const Unit unit = UnitFor(std::max(t.bytesBefore, t.bytesAfter));
        p.sizes = Size(w, t.bytesBefore, unit) + QLatin1Char(' ') + glyphs.arrow +
                  QLatin1Char(' ') + Size(w, t.bytesAfter, unit) + QStringLiteral(" (") + p.share +
                  QLatin1Char(')');
    }
    return p;
}

}  // namespace

SummaryGlyphs SummaryGlyphsFor(const QFont &font) {
    const QFontMetrics metrics(font);
    SummaryGlyphs glyphs;
    if (!metrics.inFontUcs4(0x2013)) glyphs.dash = QStringLiteral("-");
    if (!metrics.inFontUcs4(0x2192)) glyphs.arrow = QStringLiteral("->");
    return glyphs;
}

QString JobSummaryText(const JobTotals &totals, const SummaryGlyphs &glyphs, UiLanguage language) {
    return Text(PartsOf(totals, glyphs, WordsFor(language)), glyphs);
}

QString FittedJobSummary(const JobTotals &totals, const SummaryGlyphs &glyphs,
                         const QFontMetrics &metrics, int width, UiLanguage language) {
    Parts p = PartsOf(totals, glyphs, WordsFor(language));
    auto fits = [&] { return metrics.horizontalAdvance(Text(p, glyphs)) <= width; };
    // Each step leaves out one more part, least telling first.
    const std::vector<std::function<void()>> steps{
        [&] { p.unchanged.clear(); }, [&] { p.alreadyDone.clear(); }, [&] { p.kept.clear(); },
        [&] { p.sizes.clear(); },     [&] { p.replaced.clear(); },    [&] { p.share.clear(); },
    };
    for (const auto &step : steps) {
        if (fits()) return Text(p, glyphs);
        step();
    }
    return metrics.elidedText(Text(p, glyphs), Qt::ElideRight, width);
}

}  // namespace pixtrim
