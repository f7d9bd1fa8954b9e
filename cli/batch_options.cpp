#include "batch_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace pixtrim::batch {

namespace {

ParsedArgs Error(const QString &message) {
    ParsedArgs r;
    r.kind = ParsedArgs::Kind::Error;
    r.message = message;
    return r;
}

}  // namespace

QString UsageText() {
    return QStringLiteral(
        "usage: pixtrim-batch [--rate N] [--halve | --no-halve] [--limit N]\n"
        "                     [--subdirs] [--bmp] [--png] NAME...\n"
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
        "  -h, --help   show this text\n"
        "\n"
        "The log goes to standard output, the status to standard error.\n"
        "Exit status: 0 no file reported an error, 1 one did, 2 bad usage or\n"
        "no file qualified.\n");
}

ParsedArgs ParseBatchArgs(const QStringList &args) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption rate(QStringLiteral("rate"), QString(), QStringLiteral("N"));
    const QCommandLineOption halve(QStringLiteral("halve"));
    const QCommandLineOption noHalve(QStringLiteral("no-halve"));
    const QCommandLineOption limit(QStringLiteral("limit"), QString(), QStringLiteral("N"));
    const QCommandLineOption subdirs(QStringLiteral("subdirs"));
    const QCommandLineOption bmp(QStringLiteral("bmp"));
    const QCommandLineOption png(QStringLiteral("png"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({rate, halve, noHalve, limit, subdirs, bmp, png, help});

    if (!parser.parse(args)) return Error(parser.errorText());

    ParsedArgs result;
    if (parser.isSet(help)) {
        result.kind = ParsedArgs::Kind::Help;
        result.message = UsageText();
        return result;
    }

    BatchOptions &o = result.options;
    if (parser.isSet(rate)) {
        const QStringList values = parser.values(rate);
        bool ok = false;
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
        if (!ok || v <= 100) {
            return Error(
                QStringLiteral("--limit must be a whole number greater than 100, not '%1'.")
                    .arg(values.last()));
        }
        o.maxPixel = v;
    }
    // --halve and --no-halve: the last one given wins.
    for (const QString &name : parser.optionNames()) {
        if (name == QLatin1String("halve")) o.makeSmall = true;
        if (name == QLatin1String("no-halve")) o.makeSmall = false;
    }
    o.switches.withSubDir = parser.isSet(subdirs);
    o.switches.withBmp = parser.isSet(bmp);
    o.switches.withPng = parser.isSet(png);
    o.names = parser.positionalArguments();
    if (o.names.isEmpty()) return Error(QStringLiteral("no file or folder names given."));

    result.kind = ParsedArgs::Kind::Run;
    return result;
}

}  // namespace pixtrim::batch
