/*
 * Decodes JPEG data held in memory through libjpeg, as pixels, stored coefficients, a component
 * count or a list of warnings, and encodes rasters as JPEG in two variants. Every function sets up
 * and destroys its own libjpeg object, so calls share no state. When decoding, the source is
 * attached and the header read before any setting is made, because libjpeg fills in its defaults
 * there. Its standard handler for fatal errors stays in place and ends the process, so input must
 * be at least readable to libjpeg.
 */
#include "jpeg_inspect.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <utility>

namespace pixtrim::testsupport {

// The picture as libjpeg decodes it to RGB (a grey file's luma in all three
// channels), with its fancy upsampling or its merged one.
Raster plainDecode(const std::vector<uint8_t> &file, bool fancyUpsampling) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg has no conversion from CMYK to RGB, so such a file keeps four channels, the last of
    // which lands in the alpha byte. This setting and the next must follow jpeg_read_header, which
    // resets both.
    cinfo.out_color_space = cinfo.jpeg_color_space == JCS_CMYK ? JCS_CMYK : JCS_RGB;
    cinfo.do_fancy_upsampling = fancyUpsampling ? TRUE : FALSE;
    jpeg_start_decompress(&cinfo);
    Raster r = Raster::allocate(int32_t(cinfo.output_width), int32_t(cinfo.output_height));
    std::vector<JSAMPLE> row(std::size_t(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Computed before the read below, which advances output_scanline.
        uint8_t *out = &r.pixels[std::size_t(cinfo.output_scanline) * r.width * 4];
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
            const JSAMPLE *in = &row[x * cinfo.output_components];
            out[x * 4] = in[0];
            out[x * 4 + 1] = in[1];
            out[x * 4 + 2] = in[2];
            out[x * 4 + 3] = cinfo.output_components == 4 ? in[3] : 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return r;
}

// Takes the coefficients without the inverse transform, so a comparison sees differences that
// decoded pixels could hide by rounding. The layout holds 4 values, then 2 + 64 per component: 202
// for three components.
StoredJpeg storedOf(const std::vector<uint8_t> &file) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&cinfo);
    StoredJpeg s;
    s.layout = {int(cinfo.image_width), int(cinfo.image_height), cinfo.num_components,
                int(cinfo.jpeg_color_space)};
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info &comp = cinfo.comp_info[c];
        s.layout.insert(s.layout.end(), {comp.h_samp_factor, comp.v_samp_factor});
        for (int k = 0; k < DCTSIZE2; ++k) s.layout.push_back(comp.quant_table->quantval[k]);
        // The block counts leave out the padding that completes the last MCU. A 16x16 file in
        // 4:2:0 gives 4 luma and 1 + 1 chroma blocks, so 384 coefficients.
        for (JDIMENSION y = 0; y < comp.height_in_blocks; ++y) {
            // The arrays live in the memory of cinfo, which jpeg_finish_decompress releases, so
            // the values are copied out first.
            JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], y, 1, FALSE);
            for (JDIMENSION x = 0; x < comp.width_in_blocks; ++x)
                s.coefficients.insert(s.coefficients.end(), row[0][x], row[0][x] + DCTSIZE2);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return s;
}

// The sign tells whether the file has several scans, so a sequential file split into scans is
// negative too: three components give -3. Only the header is read; with no decompression started,
// the object is destroyed without a finish call.
int componentsOf(const std::vector<uint8_t> &file) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    const int n = cinfo.num_components;
    const bool progressive = jpeg_has_multiple_scans(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return progressive ? -n : n;
}

namespace {

std::vector<uint8_t> encodeWithLibjpeg(const Raster &raster, int quality, bool arithmetic) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates and grows one itself. The pointer and size are final
    // only after jpeg_finish_compress, and the memory is ours to free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(raster.width);
    cinfo.image_height = JDIMENSION(raster.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and overwrites quality, sampling and coding, so
    // those follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // The defaults sample luma 2x2 against chroma 1x1; lowering luma to 1x1 gives 4:4:4.
    if (arithmetic)
        cinfo.arith_code = TRUE;
    else
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(raster.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t *in = &raster.pixels[std::size_t(cinfo.next_scanline) * raster.width * 4];
        for (int32_t x = 0; x < raster.width; ++x) {
            row[x * 3] = in[x * 4];
            row[x * 3 + 1] = in[x * 4 + 1];
            row[x * 3 + 2] = in[x * 4 + 2];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

}  // namespace

std::vector<uint8_t> encodeOtherWriterJpeg(const Raster &raster, int quality) {
    return encodeWithLibjpeg(raster, quality, false);
}

std::vector<uint8_t> encodeArithmeticJpeg(const Raster &raster, int quality) {
    return encodeWithLibjpeg(raster, quality, true);
}

namespace {
struct WarningCollector {
    jpeg_error_mgr pub;  // first member: libjpeg only sees this part
    std::vector<std::pair<int, int>> *warnings;
};
// Negative levels are warnings, the others trace messages. The cast back to the collector holds
// only while pub is its first member.
extern "C" void collectWarning(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto *collector = reinterpret_cast<WarningCollector *>(cinfo->err);
    collector->warnings->emplace_back(cinfo->err->msg_code, cinfo->err->msg_parm.i[0]);
}
}  // namespace

std::vector<std::pair<int, int>> decodeWarnings(const std::vector<uint8_t> &file) {
    std::vector<std::pair<int, int>> warnings;
    jpeg_decompress_struct cinfo{};
    WarningCollector jerr{};
    cinfo.err = jpeg_std_error(&jerr.pub);
    // Set after jpeg_std_error, which would overwrite it with the standard handler.
    jerr.pub.emit_message = collectWarning;
    jerr.warnings = &warnings;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_read_coefficients(&cinfo);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return warnings;
}

}  // namespace pixtrim::testsupport
