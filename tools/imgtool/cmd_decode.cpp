// decode IN OUT.raw: load an image file by its extension, write the raster.

#include "commands.h"
#include "raw_io.h"

namespace imgtool {

int runDecode(Args args) {
    requireArgCount(args, 2, 2);
    const LoadedImage image(args[0]);
    pixtrim::writeRawFile(args[1], image.raster());
    return 0;
}

}  // namespace imgtool
