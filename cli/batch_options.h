#pragma once
// Command line of pixtrim-batch:
//   pixtrim-batch [--rate N] [--halve | --no-halve] [--limit N] [--subdirs]
//                 [--bmp] [--png] [--strip-metadata] [--dry-run]
//                 [--optimize] [--progressive] [--lossless]
//                 [--report FILE.json] NAME...
// Defaults are the window's: rate 25, no halving, limit 3840, switches off.

#include <cstdint>

#include <QString>
#include <QStringList>

#include "job/collection.h"
#include "recompress/compress_job.h"

namespace pixtrim::batch {

struct BatchOptions {
    int32_t rate = 25;
    bool makeSmall = false;
    int32_t maxPixel = 3840;
    CollectSwitches switches;
    bool keepMetadata = true;  // off with --strip-metadata
    bool dryRun = false;  // report what a run would do, change nothing
    // --optimize, --progressive (implies --optimize); --lossless transcodes
    // every JPEG without decoding it (at least optimized coding).
    JpegCoding coding = JpegCoding::Standard;
    bool lossless = false;
    QString reportPath;   // --report: where the JSON report goes; empty for none
    QStringList names;
};

struct ParsedArgs {
    enum class Kind { Run, Help, Error };
    Kind kind = Kind::Error;
    BatchOptions options;
    QString message;  // the usage text for Help, the reason for Error
};

// `args` includes the program name first, as ArgumentsFromNative gives them.
ParsedArgs ParseBatchArgs(const QStringList &args);

// The command line as job paths (native_name.h): a name that is not UTF-8
// keeps its exact bytes, which QCoreApplication::arguments() would not.
QStringList ArgumentsFromNative(int argc, const char *const *argv);

QString UsageText();

}  // namespace pixtrim::batch
