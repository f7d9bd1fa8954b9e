/*
 * Turns the batch program's command line into a ParsedArgs and holds the usage text.
 * ArgumentsFromNative makes a raw argv into the kind of list ParseBatchArgs expects;
 * ParseBatchArgs reads such a list through a QCommandLineParser, checks the values and resolves
 * options that affect each other. The result is a run with its options filled in, the usage text,
 * or the reason for a refusal. Nothing is printed and no named file is looked up here: the caller
 * acts on the kind it gets back.
 */
#include "batch_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "job/native_name.h"

namespace pixtrim::batch {

namespace {

// Lets a failed check leave ParseBatchArgs in one statement. The options in the result are fresh
// defaults, so values read before the failure do not reach the caller.
ParsedArgs Error(const QString &message) {
    ParsedArgs r;
    r.kind = ParsedArgs::Kind::Error;
    r.message = message;
    return r;
}

}  // namespace

// The text differs where the systems do: Windows has no manual page, no
// signals beside its console's events, no FIFOs, and its names are UTF-16.
QString UsageText() {
    // The shared part ends without a line break, because the two branches below go on differently:
    // one starts a new paragraph, the other adds a sentence to this one.
    QString text = QStringLiteral(
        "usage: pixtrim-batch [--rate N] [--halve | --no-halve] [--limit N]\n"
        "                     [--subdirs] [--bmp] [--png] [--strip-metadata]\n"
        "                     [--optimize] [--progressive] [--lossless]\n"
        "                     [--dry-run] [--report FILE.json] NAME...\n"
        "\n"
        "Recompresses every JPEG among the named files and folders at quality\n"
        "100 - rate; a file is replaced only when the result is at least 4096\n"
        "bytes smaller.\n"
        "\n"
        "  --rate N     target compression rate in percent, 0-100 (default 25)\n"
        "  --halve      halve images whose larger side reaches the limit\n"
        "  --no-halve   keep the size of every image (default)\n"
        "  --limit N    pixel limit for --halve, greater than 100 (default 3840)\n"
        "  --subdirs    scan the sub-folders of named folders too\n"
        "  --bmp        convert BMP files to JPEG\n"
        "  --png        convert PNG files to JPEG\n"
        "  --strip-metadata\n"
        "               write new files without the source's colour profile,\n"
        "               EXIF, XMP, IPTC and comments (by default they are kept)\n"
        "  --optimize   Huffman tables optimized for each picture, a grey picture\n"
        "               as one component: fewer bytes, the same decoded pixels; a\n"
        "               JPEG whose new file would save too little is transcoded\n"
        "               losslessly instead\n"
        "  --progressive\n"
        "               as --optimize, in progressive scans\n"
        "  --lossless   never decode a JPEG: transcode its coefficients unchanged\n"
        "               with optimized coding (progressive with --progressive);\n"
        "               the orientation tag is kept, the pixels are not turned;\n"
        "               not with --halve, --bmp or --png\n"
        "  --dry-run    change nothing: tell for each file what a run would do\n"
        "  --report FILE.json\n"
        "               write a report of every file handed over (JSON)\n"
        "  -h, --help   show this text\n"
        "\n"
        "The log goes to standard output, the status to standard error. The\n"
        "summary line counts each file handed over once, by what became of it:\n"
        "replaced; kept (the saving was too small); already done (the photo is\n"
        "our own output at this rate, left as it was without encoding it again);\n"
        "unchanged (left as it was without an error, such as an image without\n"
        "pixels); not readable (the file could not be read or decoded); failed\n"
        "(the job failed, or left the file unchanged with an error). A file\n"
        "replaced at full size after its halving failed counts as replaced. The\n"
        "files not readable or failed are named on standard error, and so is a\n"
        "named file or folder that does not exist or could not be looked up\n"
        "(with the system's reason).");
#ifdef _WIN32
    // Two line breaks come first: one ends the shared last line, the other leaves an empty line
    // before the next paragraph.
    text += QStringLiteral(
        "\n"
        "\n"
        "With --dry-run every file is read, halved and encoded as in a real run,\n"
        "but nothing beside the photos is created, renamed, dated or deleted; the\n"
        "log and the summary (\"would be replaced\") tell what a run would do.\n"
        "--report writes one JSON entry per file handed over when the run ends,\n"
        "also after a stop: its path, outcome (a word of the summary), reason,\n"
        "old and new size, width and height, and whether it was halved; then the\n"
        "totals. Its name must end in .json, and it must not be a folder, a\n"
        "device or a photo handed over.\n"
        "\n"
        "Ctrl-C or Ctrl-Break, closing the console window, signing out and\n"
        "shutting down stop the run: no further file is handed out, the files in\n"
        "hand are finished, and the summary and the report are written. So it is\n"
        "when standard output is a pipe whose reader has ended; the summary then\n"
        "goes to standard error.\n"
        "\n"
        "Exit status:\n"
        "  0        every file handed over was replaced, kept, already done or\n"
        "           unchanged\n"
        "  1        a file was not readable or failed\n"
        "  2        bad usage, or no file qualified\n"
        "  3        the log (other than a closed pipe) or the report could not be\n"
        "           written\n"
        "  130      stopped by Ctrl-C\n"
        "  149      stopped by Ctrl-Break\n"
        "  143      stopped by closing the console window, signing out or\n"
        "           shutting down\n"
        "  141      stopped by a closed standard output\n");
#else
    // Starts with a space since it continues the shared paragraph on the same line. The doubled
    // backslash prints as a single one, so the user reads \xFF.
    text += QStringLiteral(
        " Names that are not UTF-8 are shown with\n"
        "their bytes escaped as \\xFF.\n"
        "\n"
        "With --dry-run every file is read, halved and encoded as in a real run,\n"
        "but nothing beside the photos is created, renamed, dated or deleted; the\n"
        "log and the summary (\"would be replaced\") tell what a run would do.\n"
        "--report writes one JSON entry per file handed over when the run ends,\n"
        "also after a stop; see pixtrim-batch(1) for its form. Its name must end\n"
        "in .json, and it must not be a folder, a FIFO, a device or a photo\n"
        "handed over.\n"
        "\n"
        "When standard output is closed (a reader such as 'head' has ended), no\n"
        "further file is handed out, the files in hand are finished, and the\n"
        "summary goes to standard error.\n"
        "\n"
        "Exit status:\n"
        "  0        every file handed over was replaced, kept, already done or\n"
        "           unchanged\n"
        "  1        a file was not readable or failed\n"
        "  2        bad usage, or no file qualified\n"
        "  3        the log (other than a closed pipe) or the report could not be\n"
        "           written\n"
        "  128+N    stopped by signal N (Ctrl-C: 130, SIGTERM: 143) or, as 141,\n"
        "           by a closed standard output\n");
#endif
    return text;
}

// Converts each argument by itself and keeps the order, so the program name stays at index 0,
// where QCommandLineParser::parse() expects and skips it.
QStringList ArgumentsFromNative(int argc, const char *const *argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << NameFromNative(argv[i]);
    return args;
}

// Checks run in a fixed order: syntax, help, the number ranges, the --lossless conflicts, the
// report name, then the presence of names. The first one that fails decides the message, so a line
// with two mistakes reports one of them.
ParsedArgs ParseBatchArgs(const QStringList &args) {
    QCommandLineParser parser;
    // Makes -halve mean the same as --halve. In Qt's default mode a single dash starts a group of
    // one-letter options, and -halve would be read as h, a, l, v and e, beginning with the help
    // option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The value name "N" is what makes the option take a value; an option without one is a plain
    // flag. The description stays empty because help is printed from UsageText, not from the
    // parser's own help text.
    const QCommandLineOption rate(QStringLiteral("rate"), QString(), QStringLiteral("N"));
    const QCommandLineOption halve(QStringLiteral("halve"));
    const QCommandLineOption noHalve(QStringLiteral("no-halve"));
    const QCommandLineOption limit(QStringLiteral("limit"), QString(), QStringLiteral("N"));
    const QCommandLineOption subdirs(QStringLiteral("subdirs"));
    const QCommandLineOption bmp(QStringLiteral("bmp"));
    const QCommandLineOption png(QStringLiteral("png"));
    const QCommandLineOption stripMetadata(QStringLiteral("strip-metadata"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({rate, halve, noHalve, limit, subdirs, bmp, png, stripMetadata, help});
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption report(QStringLiteral("report"), QString(), QStringLiteral("FILE"));
    parser.addOption(dryRun);
    parser.addOption(report);
    const QCommandLineOption optimize(QStringLiteral("optimize"));
    const QCommandLineOption progressive(QStringLiteral("progressive"));
    const QCommandLineOption lossless(QStringLiteral("lossless"));
    parser.addOptions({optimize, progressive, lossless});

    // Unlike process(), parse() neither prints nor exits, so the caller keeps control of the
    // message and the exit status. It fails on an unknown option or a missing value, even when
    // --help is given as well.
    if (!parser.parse(args)) return Error(parser.errorText());

    ParsedArgs result;
    // Tested before any value is checked and before names are required: "--help --rate 500" shows
    // the usage text instead of complaining about the rate.
    if (parser.isSet(help)) {
        result.kind = ParsedArgs::Kind::Help;
        result.message = UsageText();
        return result;
    }

    // A reference into result, so what is set below is returned with it. Until the last lines
    // result.kind keeps its default, Error.
    BatchOptions &o = result.options;
    // Without the option the default from BatchOptions stays. When it is repeated the last value
    // counts and the earlier ones are not checked: "--rate 500 --rate 40" gives 40. isSet ensures
    // that last() has an element to return.
    if (parser.isSet(rate)) {
        const QStringList values = parser.values(rate);
        bool ok = false;
        // toInt clears ok for text that is not a whole number, such as "12.5" or "25%", and
        // returns 0. As 0 is a valid rate, ok must be tested along with the range.
        const int v = values.last().toInt(&ok);
        if (!ok || v < 0 || v > 100) {
            return Error(QStringLiteral("--rate must be a whole number from 0 to 100, not '%1'.")
                             .arg(values.last()));
        }
        o.rate = v;
    }
    if (parser.isSet(limit)) {
        const QStringList values = parser.values(limit);
        bool ok = false;
        const int v = values.last().toInt(&ok);
        // 100 itself is refused and 101 is the smallest limit accepted. A number too large for an
        // int, such as 3000000000, clears ok and gets the same message.
        if (!ok || v <= 100) {
            return Error(
                QStringLiteral("--limit must be a whole number greater than 100, not '%1'.")
                    .arg(values.last()));
        }
        o.maxPixel = v;
    }
    // --halve and --no-halve: the last one given wins.
    for (const QString &name : parser.optionNames()) {
        // optionNames() lists the options in the order given, repeats included, which isSet could
        // not tell. For "--halve --no-halve" makeSmall becomes true, then false.
        if (name == QLatin1String("halve")) o.makeSmall = true;
        if (name == QLatin1String("no-halve")) o.makeSmall = false;
    }
    o.switches.withSubDir = parser.isSet(subdirs);
    o.switches.withBmp = parser.isSet(bmp);
    o.switches.withPng = parser.isSet(png);
    // The flag is the reverse of the field: giving it turns keeping off.
    o.keepMetadata = !parser.isSet(stripMetadata);
    o.dryRun = parser.isSet(dryRun);
    // The order of these two lines matters: Progressive is set last and so wins when both options
    // are given, whichever came first on the command line.
    if (parser.isSet(optimize)) o.coding = JpegCoding::Optimized;
    if (parser.isSet(progressive)) o.coding = JpegCoding::Progressive;
    o.lossless = parser.isSet(lossless);
    // Comes after the options above are settled, since it tests their outcome: "--halve --no-halve
    // --lossless" is accepted because makeSmall ended up false.
    if (o.lossless) {
        // Halving and conversions decode pixels and encode them again.
        if (o.makeSmall) return Error(QStringLiteral("--lossless cannot be used with --halve."));
        if (o.switches.withBmp || o.switches.withPng) {
            return Error(QStringLiteral("--lossless cannot be used with --bmp or --png."));
        }
        // Lossless never leaves here with Standard coding. Progressive, if asked for, is kept.
        if (o.coding == JpegCoding::Standard) o.coding = JpegCoding::Optimized;
    }
    if (parser.isSet(report)) {
        // As with the numbers, the last of several --report values counts.
        o.reportPath = parser.values(report).last();
        // Written through Qt's file classes, which know only UTF-8 names.
        if (o.reportPath.isEmpty() || NativeFromName(o.reportPath) != o.reportPath.toStdString()) {
            // Reached for an empty value too. The comparison holds only if the name's native bytes
            // equal its UTF-8 form; a name that stands for other bytes differs and is refused. The
            // suffix and the folder are not examined here.
            return Error(QStringLiteral("--report needs a file name in UTF-8."));
        }
    }
    // What is left once the options and the program name are taken out, in the order given. Names
    // after a "--" belong here even if they begin with a dash.
    o.names = parser.positionalArguments();
    if (o.names.isEmpty()) return Error(QStringLiteral("no file or folder names given."));

    // Set last, so a result of kind Run has passed every check above.
    result.kind = ParsedArgs::Kind::Run;
    return result;
}

}  // namespace pixtrim::batch
