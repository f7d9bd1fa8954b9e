// The image layer built for Windows: the halving's known results, the
// decoders' rules and messages on fixtures of the public suites read
// through the Windows file layer, and pictures under names with umlauts and
// beyond 260 characters. (Encoder and decoder bytes against cjpeg and the
// native build: imgtool_golden.cmake.)

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fixture_file.h"
#include "image/downscale.h"
#include "image/image_error.h"
#include "image/image_objects.h"
#include "image/jpeg_codec.h"
#include "recompress/compress_job.h"
#include "runner.h"
#include "synthetic_photo.h"
#include "win_files.h"

using namespace pixtrim;

namespace {

using Rgba = std::array<uint8_t, 4>;

// Calls pixel once for each position, row by row, and stores its four bytes at offset 4 * x of
// that row. The callback runs only during the call, so a lambda may capture the caller's locals by
// reference, as the gray step row does.
Raster makeRaster(int32_t w, int32_t h, const std::function<Rgba(int32_t, int32_t)> &pixel) {
    Raster r = Raster::allocate(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Rgba c = pixel(x, y);
            std::copy(c.begin(), c.end(), r.row(y) + 4 * x);
        }
    return r;
}

// Turns a raster into text so that one string comparison covers size and pixels, and a mismatch
// prints both sides. The size leads because the pixel list alone could not tell 2x1 from 1x2.
std::string describe(const Raster &r) {
    std::string s = std::to_string(r.width) + "x" + std::to_string(r.height) + ":";
    // Steps through whole pixels; the buffer's length has to be a multiple of 4, or the k + 3
    // access would run past its end.
    for (std::size_t k = 0; k < r.pixels.size(); k += 4)
        s += " (" + std::to_string(r.pixels[k]) + "," + std::to_string(r.pixels[k + 1]) + "," +
             std::to_string(r.pixels[k + 2]) + "," + std::to_string(r.pixels[k + 3]) + ")";
    return s;
}

struct HalveRow {
    std::string name;
    Raster source;
    Raster expected;
};

std::vector<HalveRow> halveRows() {
    const uint8_t grays[] = {0, 0, 255, 255};
    return {
        // A destination length of 1 takes the single row n div 2.
        {"4x2 gray step",
         makeRaster(4, 2,
                    [&](int32_t x, int32_t y) {
                        // Row 0 holds 77 only to be ignored: with height 2 the single source row
                        // is 2 div 2 = 1, so any trace of 77 in the result shows that the wrong
                        // row was read.
                        const uint8_t v = y == 0 ? 77 : grays[x];
                        return Rgba{v, v, v, 255};
                    }),
         makeRaster(2, 1,
                    [](int32_t x, int32_t) {
                        // The two results mirror each other, 29 + 226 = 255: each side takes about
                        // 11% from beyond the step, and 0.114 * 255 is about 29.
                        const uint8_t v = x == 0 ? 29 : 226;
                        return Rgba{v, v, v, 255};
                    })},
        {"3x2 centre of row 1",
         makeRaster(3, 2,
                    [](int32_t x, int32_t y) {
                        // Both lengths shrink to 1, so column 3 div 2 = 1 and row 2 div 2 = 1 are
                        // taken. That pixel must arrive unchanged, alpha 37 included; blending in
                        // its neighbours would shift every channel.
                        return x == 1 && y == 1 ? Rgba{13, 250, 99, 37} : Rgba{255, 0, 255, 255};
                    }),
         makeRaster(1, 1, [](int32_t, int32_t) { return Rgba{13, 250, 99, 37}; })},
        // Fully transparent blue lends no colour; alpha is the weighted sum.
        {"4x4 red beside transparent blue",
         makeRaster(4, 4,
                    [](int32_t x, int32_t) {
                        return x < 2 ? Rgba{200, 0, 0, 255} : Rgba{0, 0, 255, 0};
                    }),
         makeRaster(2, 2,
                    [](int32_t x, int32_t) {
                        // The alphas match the gray step's shares, 226 and 29, while red stays at
                        // 200. Averaging colours without regard to alpha would give about 200 *
                        // 226 / 255 = 177 red and 29 blue on the left.
                        return x == 0 ? Rgba{200, 0, 0, 226} : Rgba{200, 0, 0, 29};
                    })},
        // Weighted alpha below 0.5 turns black and transparent.
        {"6x4 one red column",
         makeRaster(6, 4,
                    [](int32_t x, int32_t) {
                        return x == 0 ? Rgba{200, 0, 0, 255} : Rgba{0, 255, 0, 0};
                    }),
         makeRaster(3, 2,
                    [](int32_t x, int32_t) {
                        // The red column's share falls from 173 / 255, about 68%, to a trace that
                        // still rounds to alpha 1 and keeps its full colour, then to nothing.
                        const Rgba px[] = {{200, 0, 0, 173}, {200, 0, 0, 1}, {0, 0, 0, 0}};
                        return px[x];
                    })},
    };
}

// The comparison is exact, with no tolerance, so a change in rounding or weights by a single level
// fails the row.
WTABLE(halve, halveRows(), [](const HalveRow &row) {
    WCOMPARE(describe(halveImage(row.source)), describe(row.expected));
});

// Loads a file the way the job picks its loader.
Raster loadFile(const std::string &path) {
    switch (loaderFor(path)) {
        case Loader::Jpeg: {
            JpegImage image;
            image.loadFromFile(path);
            return image.raster();
        }
        case Loader::Png: {
            PngImage image;
            image.loadFromFile(path);
            return image.raster();
        }
        // Leaves the switch for the bitmap code below it, which also gives the function a return
        // on every path.
        case Loader::Bitmap:
            break;
    }
    BitmapImage image;
    image.loadFromFile(path);
    return image.raster();
}

struct FaultRow {
    std::string name;
    std::string file;  // below the suites' folder
    std::string message;
};

// Messages are compared whole, so rewording one in a decoder means changing its row here. The last
// row never reaches a decoder's format checks: failing to open the file has to surface as an
// ImageError too.
std::vector<FaultRow> faultRows() {
    return {
        {"bad signature", "pngsuite/xs1n0g01.png", "Wrong image format"},
        {"added CR", "pngsuite/xcrn0g04.png", "Wrong image format"},
        {"IHDR CRC", "pngsuite/xhdn0g08.png", "IHDR: CRC error"},
        {"IDAT CRC", "pngsuite/xcsn0g01.png", "IDAT: CRC error"},
        {"colour type 1", "pngsuite/xc1n0g08.png", "Invalid IHDR data"},
        {"not BM", "bmpsuite/x/ba-bm.bmp", "Wrong image format"},
        {"Huffman", "bmpsuite/q/pal1huffmsb.bmp", "Bitmap with unsupported compression (Huffman)"},
        {"PNG inside", "bmpsuite/q/rgb24png.bmp", "Bitmap with unknown compression (5)"},
        {"2 bits", "bmpsuite/q/pal2.bmp", "Wrong bitmap bit count: 2"},
        {"RLE delta", "bmpsuite/q/pal8rletrns.bmp", "RLE code #2 is not supported"},
        {"short file", "bmpsuite/b/shortfile.bmp", "Bitmap data is truncated"},
        {"really big", "bmpsuite/b/reallybig.bmp", "Bitmap data is truncated"},
        {"missing file", "pngsuite/none.png", "No such file or directory"},
    };
}

WTABLE(decoderFaults, faultRows(), [](const FaultRow &row) {
    // Stays in place if nothing is thrown, so a broken file that decodes fails its row with a
    // readable text. Exceptions other than ImageError are not caught here.
    std::string message = "(decoded)";
    try {
        loadFile(std::string(PIXTRIM_TESTDATA_DIR) + "/" + row.file);
    } catch (const ImageError &e) {
        message = e.what();
    }
    WCOMPARE(message, row.message);
});

// Pictures of the suites that decode: their size through the Windows file layer.
WTEST(suitePicturesDecode) {
    for (const char *file : {"pngsuite/basn6a08.png", "pngsuite/basi0g16.png",
                             "bmpsuite/g/rgb24.bmp", "bmpsuite/g/pal8rle.bmp"}) {
        const Raster r = loadFile(std::string(PIXTRIM_TESTDATA_DIR) + "/" + file);
        // Only a non-empty size is asked for; pixel values are not compared here.
        WCHECK_MSG(r.width > 0 && r.height > 0, file);
    }
}

// The image objects read names with umlauts, and names beyond 260
// characters, as the job's files do.
WTEST(picturesUnderWideAndLongNames) {
    std::string folder = wintest::caseFolder();
    for (int i = 0; i < 3; ++i) {
        // Each name is 90 letters plus 8 more characters, 98 in all, which stays below the 255
        // that Windows file systems allow for one name. Three levels give at least 294 characters,
        // past 260 whatever the case folder's own length.
        folder = wintest::joinPath(folder, std::string(90, static_cast<char>('a' + i)) + " Ölmühle");
        // Each level is created before the next is appended, so the parent exists every time.
        WCHECK(wintest::makeFolder(folder));
    }
    const Raster photo = testsupport::makePhotoLike(64, 48, 3);
    const std::vector<uint8_t> jpeg = encodeJpeg(photo, 90, false);
    // One path has a wide name in a short folder, the other lies in the long one; they also differ
    // in the case of the extension, and both must reach the JPEG decoder.
    for (const std::string &path : {wintest::joinPath(wintest::caseFolder(), "Grüße ✓.jpg"),
                                    wintest::joinPath(folder, "Straße.JPG")}) {
        testsupport::writeBytesFile(path, jpeg);
        // Reading the bytes back first separates a fault in the file helpers from one in the image
        // objects.
        WCHECK(testsupport::readBytesFile(path) == jpeg);
        const Raster loaded = loadFile(path);
        // JPEG is lossy, so the reference is the same bytes decoded from memory, not the photo
        // they were made from.
        WCOMPARE(describe(loaded), describe(decodeJpeg(jpeg).raster));
    }
    // Guards the test's own premise: should the folder names be shortened, the long path case
    // would otherwise pass without testing anything. The size counts bytes, and umlauts take two
    // each in UTF-8, hence the margin above 260.
    WCHECK(folder.size() > 280);
}

}  // namespace
