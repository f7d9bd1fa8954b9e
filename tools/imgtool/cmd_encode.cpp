// encode IN.raw OUT.jpg QUALITY [--progressive]: the JPEG encoder of the job
// with the quality byte as given (libjpeg itself limits it to 1..100).

#include "commands.h"
#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "raw_io.h"

namespace imgtool {

int runEncode(Args args) {
    requireArgCount(args, 3, 4);
    bool progressive = false;
    if (args.size() == 4) {
        if (args[3] != "--progressive") throw UsageError("Unknown option: " + args[3]);
        progressive = true;
    }
    const auto quality = static_cast<int>(parseWholeNumber(args[2], 0, 255, "QUALITY"));
    const pixtrim::Raster raster = pixtrim::readRawFile(args[0]);
    // The file is written only once encoding has succeeded.
    const auto bytes = pixtrim::encodeJpeg(raster, quality, progressive);
    pixtrim::testsupport::writeBytesFile(args[1], bytes);
    return 0;
}

}  // namespace imgtool
