// halve IN.raw OUT.raw: the half-size downscale of the job.

#include "commands.h"
#include "image/downscale.h"
#include "raw_io.h"

namespace imgtool {

int runHalve(Args args) {
    requireArgCount(args, 2, 2);
    const pixtrim::Raster source = pixtrim::readRawFile(args[0]);
    pixtrim::writeRawFile(args[1], pixtrim::halveImage(source));
    return 0;
}

}  // namespace imgtool
