// info IN: size and progressive flag as the job's loader sees them.

#include <cstdio>

#include "commands.h"

namespace imgtool {

int runInfo(Args args) {
    requireArgCount(args, 1, 1);
    const LoadedImage image(args[0]);
    std::printf("%dx%d progressive=%d\n", image.raster().width, image.raster().height,
                image.progressive() ? 1 : 0);
    return 0;
}

}  // namespace imgtool
