#pragma once
// Whether a picture shows transparency, which a JPEG cannot keep: some pixel
// with an alpha below 255, except in a picture whose alpha is 0 everywhere
// (writers that leave the fourth byte unused; such a picture is opaque).

#include <exception>
#include <memory>

#include "image/raster.h"
#include "image/row_source.h"

namespace pixtrim {

bool hasTransparency(const Raster &raster);

// Thrown by a watched source (watchTransparency) once its rows prove the
// picture transparent; no damage, and no failure of the job.
class TransparencyFound : public std::exception {
public:
    const char *what() const noexcept override { return "picture has transparency"; }
};

// The rows of `source` unchanged, watched as they pass: throws
// TransparencyFound as soon as the rows read so far hold one alpha below
// 255 and one above 0, which no opaque picture has. A picture that passes
// every row is opaque (alpha 255, or 0, everywhere). The watch costs one
// look at each alpha byte; the picture is not decoded twice.
std::unique_ptr<RowSource> watchTransparency(std::unique_ptr<RowSource> source);

}  // namespace pixtrim
