// Writes the generated fuzz seeds into OUT_DIR/<target>/: small camera-like
// JPEGs (EXIF with every orientation, GPS, pixel size and a thumbnail, XMP,
// ICC, IPTC, comments), PNGs with iCCP and eXIf, BMP variants, the EXIF
// structures and XMP packets alone, and pictures whose headers claim more
// than any budget.
// usage: pixtrim-fuzz-seeds OUT_DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bmp_writer.h"
#include "image/jpeg_codec.h"
#include "jpeg_containers.h"
#include "photo_metadata.h"
#include "png_writer.h"
#include "synthetic_photo.h"

namespace {

using namespace pixtrim;
using namespace pixtrim::testsupport;
namespace fs = std::filesystem;

// Set once by main before the first writer runs; write() builds its paths from it.
fs::path outDir;

// Creates the target's folder on demand and replaces a seed of the same name. A file that cannot
// be opened also ends in the throw, because writing to an unopened stream leaves it failed; main
// turns that into exit code 1.
void write(const std::string &target, const std::string &name, const ByteVector &bytes) {
    fs::create_directories(outDir / target);
    std::ofstream out(outDir / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (outDir / target / name).string());
}

ByteVector exifTiff(bool bigEndian, uint16_t orientation, const ByteVector &thumbnail,
                    bool pixelSizeAsShort) {
    const TiffWriter w(bigEndian);
    std::vector<TiffEntry> exif = {w.ascii(0x9003, "2024:05:06 10:00:01"),
                                   w.undefined(0x927C, ByteVector(40, 0x4D))};
    // 40 x 30 is the size of the photo writeJpegs puts these tags into. EXIF allows SHORT and LONG
    // here, so the seeds carry both forms.
    exif.push_back(pixelSizeAsShort ? w.shortValue(0xA002, 40) : w.longValue(0xA002, 40));
    exif.push_back(pixelSizeAsShort ? w.shortValue(0xA003, 30) : w.longValue(0xA003, 30));
    ByteVector payload = w.exifPayload(
        {w.ascii(0x010F, "Velmora Phone"), w.ascii(0x0110, "VP-1"),
         w.shortValue(0x0112, orientation), w.rationals(0x011A, {{72, 1}})},
        exif, {w.ascii(0x0001, "N"), w.rationals(0x0002, {{48, 1}, {8, 1}, {0, 1}})}, thumbnail);
    // Offsets in a TIFF structure count from its byte-order mark, so the bare structure has to
    // start there. exifSegmentOf puts the six bytes back for a JPEG; the PNG chunk and the
    // fuzz_exif_edit seeds take the structure bare.
    return {payload.begin() + 6, payload.end()};  // after "Exif\0\0"
}

ByteVector exifSegmentOf(const ByteVector &tiff) {
    // The length 6 is given because the signature ends in two NULs; measured as a C string it
    // would stop after "Exif".
    return jpegSegment(0xE1, concatBytes({textBytes(std::string_view("Exif\0\0", 6)), tiff}));
}

// `orientation` lands inside the still open rdf:Description start tag, so it must supply the
// closing ">" itself: after its attributes, or first when child elements follow.
std::string xmpPacket(std::string_view orientation) {
    return std::string(R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>)"
                       R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
                       R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                       R"(<rdf:Description xmlns:tiff="http://ns.adobe.com/tiff/1.0/" )"
                       R"(xmlns:dc="http://purl.org/dc/elements/1.1/" )") +
           std::string(orientation) +
           R"(</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
}

const std::vector<std::string> &xmpPackets() {
    // The same property in different spellings: an attribute, an element with a datatype, another
    // prefix bound to the same namespace, a plain element. The third holds 3 as its real value and
    // repeats the property's name in text and CDATA, where it is only content.
    static const std::vector<std::string> packets = {
        xmpPacket(R"(tiff:Orientation="6">)"),
        xmpPacket(
            R"(>)"
            R"(<tiff:Orientation rdf:datatype="http://www.w3.org/2001/XMLSchema#int">8</tiff:Orientation>)"),
        xmpPacket(R"(xmlns:t="http://ns.adobe.com/tiff/1.0/" t:Orientation='3'>)"
                  R"(<dc:description><rdf:Alt><rdf:li xml:lang="x-default">tiff:Orientation="6")"
                  R"( &amp; <![CDATA[<tiff:Orientation>5</tiff:Orientation>]]></rdf:li></rdf:Alt>)"
                  R"(</dc:description><!-- Orientation 7 -->)"),
        xmpPacket(R"(><tiff:Orientation>1</tiff:Orientation>)"),
    };
    return packets;
}

ByteVector iptcSegment() {
    // One 8BIM IPTC resource holding a caption (2:05).
    static constexpr char payload[] =
        "Photoshop 3.0\0"
        "8BIM\x04\x04"
        "\0\0"
        "\0\0\0\x0c"
        "\x1c\x02\x05\0\x07"
        "Velmora";
    // sizeof counts past the embedded NULs, and the 1 taken off is the literal's own terminator.
    // The resource length 0x0c covers the five-byte caption header and the seven letters; a
    // changed caption needs both lengths changed.
    return jpegSegment(0xED, textBytes(std::string_view(payload, sizeof payload - 1)));
}

// The quality the job-path targets take for an input of `size` bytes.
int jobQuality(std::size_t size) { return 100 - static_cast<int>(size % 16) * 6; }

// Padding after the picture (ignored by the decoders, padding to the
// embedded-media check too) up to a size the targets take as quality 100.
ByteVector atQuality100(ByteVector bytes) {
    while (bytes.size() % 16 != 0) bytes.push_back(0);
    // At most 15 zeros are added: 1003 bytes become 1008, which is 63 * 16, so jobQuality gives
    // 100.
    return bytes;
}

// Our own encoder's output at the quality the targets take for its size,
// baseline and progressive: the job leaves it alone unless it halves it.
void writeOwnOutput() {
    for (const bool progressive : {false, true}) {
        bool found = false;
        for (uint32_t seed = 1; seed < 400 && !found; ++seed) {
            const Raster photo = makePhotoLike(32, 24, seed);
            // The quality decides the file's size and the size decides the quality the target
            // takes, so a matching pair has to be searched for. Step k encodes at 100 - 6k and
            // fits only when size % 16 == k: at k = 3, quality 82, a file of 1235 bytes (77 * 16 +
            // 3) would do. Padding is no way out here, since the file should stay exactly as the
            // encoder wrote it.
            for (int k = 0; k < 16 && !found; ++k) {
                const ByteVector jpeg = encodeJpeg(photo, 100 - 6 * k, progressive);
                if (jobQuality(jpeg.size()) != 100 - 6 * k) continue;
                write("fuzz_job_jpeg", progressive ? "own_progressive.jpg" : "own_baseline.jpg",
                      jpeg);
                found = true;
            }
        }
    }
}

void writeJpegs() {
    const Raster photo = makePhotoLike(40, 30, 3);
    const ByteVector baseline = encodeJpeg(photo, 90, false);
    const ByteVector progressive = encodeJpeg(photo, 85, true);
    const ByteVector thumb = encodeJpeg(makePhotoLike(16, 12, 9), 80, false);
    const ByteVector icc = iccSegments(iccProfile("Display P3", 3000), 1000);  // three chunks
    // Even orientations are big-endian; 1 to 4 have a thumbnail and LONG pixel sizes, 5 to 8 no
    // thumbnail and SHORT ones; 3 and 6 use the progressive picture. The XMP packet never agrees
    // with the EXIF tag: orientations 1 to 4 get packets saying 8, 3, 1 and 6, and 5 to 8 the same
    // again.
    for (int o = 1; o <= 8; ++o) {
        const bool big = o % 2 == 0;
        const ByteVector exif =
            exifSegmentOf(exifTiff(big, uint16_t(o), o <= 4 ? thumb : ByteVector{}, o > 4));
        const ByteVector xmp = xmpSegment(xmpPackets()[o % xmpPackets().size()]);
        const ByteVector &picture = o % 3 == 0 ? progressive : baseline;
        write("fuzz_job_jpeg", "camera_o" + std::to_string(o) + ".jpg",
              insertAfterApp0(picture, concatBytes({exif, icc, xmp, iptcSegment(),
                                                    jpegSegment(0xFE, textBytes("Velmora"))})));
    }
    write("fuzz_job_jpeg", "plain.jpg", baseline);
    write("fuzz_job_jpeg", "plain_progressive.jpg", progressive);
    // 60000 x 60000 in the frame header: the budget refuses it.
    ByteVector huge = baseline;
    // Looks for the baseline frame header, FF C0, starting after the two-byte start marker. Length
    // (2 bytes) and precision (1) follow the marker, so height is at i + 5 and width at i + 7. A
    // progressive picture would not match, as its marker is FF C2. The loop bound keeps i + 8
    // inside the file.
    for (std::size_t i = 2; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
            break;
        }
    }
    write("fuzz_job_jpeg", "huge_claimed.jpg", huge);
    writeOwnOutput();
}

// Noise: a new file larger than the encoder's first buffer, which then grows.
Raster noise(int32_t width, int32_t height) {
    Raster r = Raster::allocate(width, height);
    uint32_t x = 12345;
    // The fixed start value gives the same picture on each run. The top byte is used because the
    // low bits of such a generator repeat quickly. Every fourth byte is alpha and stays 255, or
    // the job would refuse the picture as transparent before encoding it.
    for (std::size_t i = 0; i < r.pixels.size(); ++i) {
        x = x * 1103515245u + 12345u;
        r.pixels[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(x >> 24);
    }
    return r;
}

void writePngs() {
    const Raster photo = makePhotoLike(24, 18, 4);
    Raster translucent = photo;
    // Alpha runs 21, 49, 77 and on in steps of 28, modulo 256. It never reaches 0 or 255, so each
    // pixel is partly transparent.
    for (std::size_t k = 3; k < translucent.pixels.size(); k += 4)
        translucent.pixels[k] = uint8_t(k * 7);
    write("fuzz_job_png", "rgb.png", makePng(photo, PngFormat::Rgb8));
    write("fuzz_job_png", "noise.png", atQuality100(makePng(noise(200, 200), PngFormat::Rgb8)));
    write("fuzz_job_png", "rgba.png", makePng(translucent, PngFormat::Rgba8));
    write("fuzz_job_png", "iccp.png", pngWithIccProfile(photo, iccProfile("sRGB-like", 600)));
    // Orientation 6 sends this seed through the job's branch that reads a PNG whole and turns it
    // upright.
    write("fuzz_job_png", "exif.png",
          withPngChunks(makePng(photo, PngFormat::Rgb8),
                        pngChunk("eXIf", exifTiff(false, 6, {}, false))));
    ByteVector huge = makePng(photo, PngFormat::Rgb8);
    // Width is at 16 to 19 and height at 20 to 23, big-endian; only bytes 17 and 21 are set,
    // giving 0x00400000 = 4194304 each.
    for (int i = 16; i < 24; ++i) huge[std::size_t(i)] = i % 4 == 1 ? 0x40 : 0;  // 4 M x 4 M
    const ByteVector ihdr(huge.begin() + 16, huge.begin() + 29);
    // The chunk's checksum covers the size just changed, so IHDR is built anew from its 13 data
    // bytes. The result is as long as the old chunk and goes back over it at 8, right after the
    // PNG signature.
    const ByteVector fixed = pngChunk("IHDR", ihdr);
    std::copy(fixed.begin(), fixed.end(), huge.begin() + 8);
    write("fuzz_job_png", "huge_claimed.png", huge);
}

void writeBmps() {
    // With 13 pixels a 24-bit row takes 39 bytes and is padded to 40, so row padding is exercised
    // too.
    const Raster photo = makePhotoLike(13, 7, 6);
    write("fuzz_job_bmp", "rgb24.bmp", makeBmp(photo, BmpFormat::Rgb24));
    write("fuzz_job_bmp", "noise.bmp", atQuality100(makeBmp(noise(160, 160), BmpFormat::Rgb24)));
    write("fuzz_job_bmp", "rgb32.bmp", makeBmp(photo, BmpFormat::Rgb32));
    ByteVector huge = makeBmp(photo, BmpFormat::Rgb24);
    // BMP fields are little-endian, so 30 75 reads as 0x7530 = 30000; width is at 18, height at
    // 22.
    huge[18] = 0x30, huge[19] = 0x75, huge[20] = huge[21] = 0;  // 30000 x 30000
    huge[22] = 0x30, huge[23] = 0x75, huge[24] = huge[25] = 0;
    write("fuzz_job_bmp", "huge_claimed.bmp", huge);
}

void writeExifAndXmp() {
    const ByteVector thumb = encodeJpeg(makePhotoLike(8, 6, 2), 70, false);
    // Four seeds pair each byte order with and without a thumbnail, and each byte order also gets
    // both the LONG and the SHORT pixel size.
    write("fuzz_exif_edit", "le_thumbnail.tif", exifTiff(false, 6, thumb, false));
    write("fuzz_exif_edit", "be_thumbnail.tif", exifTiff(true, 8, thumb, true));
    write("fuzz_exif_edit", "le_plain.tif", exifTiff(false, 3, {}, true));
    write("fuzz_exif_edit", "be_plain.tif", exifTiff(true, 1, {}, false));
    for (std::size_t i = 0; i < xmpPackets().size(); ++i) {
        const std::string &p = xmpPackets()[i];
        write("fuzz_xmp_edit", "packet" + std::to_string(i) + ".xmp",
              ByteVector(p.begin(), p.end()));
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pixtrim-fuzz-seeds OUT_DIR\n");
        return 2;
    }
    outDir = argv[1];
    try {
        writeJpegs();
        writePngs();
        writeBmps();
        writeExifAndXmp();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pixtrim-fuzz-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
