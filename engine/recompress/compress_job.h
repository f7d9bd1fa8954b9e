#pragma once
// The recompression of one file (DoCompress): decode, halve when asked and
// large, encode at quality 100 - rate into "<name>_n", and let the new file
// take the source's place only when it is at least 4096 bytes smaller.
// Runs on the calling thread; knows nothing of Qt or widgets.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pixtrim {

// Where a job's two reports go. Both are synchronous: they return after the
// receiver handled them. An exception thrown by a receiver is not caught by
// the job; it escapes DoCompress (the worker then ends).
class JobReportSink {
public:
    virtual ~JobReportSink() = default;
    virtual void reportError(const std::string &message) = 0;  // DoError
    virtual void reportFinished(int32_t step) = 0;             // DoFinished
};

// What became of the photo, as the job saw it on disk.
struct JobOutcome {
    enum class Kind {
        Replaced,    // the new file took the source's place
        Kept,        // the new file saved too little and was dropped, or the
                     // source is our own output at this quality (ownOutput)
        Unchanged,   // nothing written: an image without pixels, or a file
                     // left alone on purpose
        Unreadable,  // the source could not be read or decoded; `message` says why
        Failed,      // the output phase failed, the replacement was refused, or
                     // the source was gone by the decision (its "_n" stays)
    };
    static constexpr int64_t kNoFile = -1;

    Kind kind = Kind::Unchanged;
    // The source's size (kNoFile when there was none), and the size of the
    // file holding the photo afterwards: the new file's when replaced, else
    // sizeBefore.
    int64_t sizeBefore = kNoFile;
    int64_t sizeAfter = kNoFile;
    std::string finalName;  // the name the photo now has
    std::string message;    // why the source was unreadable (no error report is sent for it)
    // Kept without a new file: the source's headers are those our encoder
    // writes at this job's quality.
    bool ownOutput = false;
    // The picture as its file states it (0 x 0 when that is not known), and
    // the new file's picture and size when one was encoded (kNoFile when
    // none was): also for a file kept because its new file saved too little.
    int32_t width = 0;
    int32_t height = 0;
    int32_t newWidth = 0;
    int32_t newHeight = 0;
    int64_t newSize = kNoFile;
    bool halved = false;  // the new file holds the picture at half size
    // Unchanged on purpose, with the reason in the error report (a picture
    // with transparency): counted as unchanged, not as failed.
    bool leftUnchanged = false;
    // What the new file does not carry of its source, and why, one line
    // each ("EXIF thumbnail (picture turned)"); empty when nothing was
    // encoded or the job strips the metadata anyway.
    std::vector<std::string> dropped;
};

// A real run changes the disk; a dry run does everything up to the writing
// (decoding, halving, encoding into memory) and reports the outcome a real
// run would have, creating, renaming, dating and deleting nothing.
enum class JobMode { Real, DryRun };

// How a job codes its new JPEG files.
enum class JpegCoding : uint8_t {
    Standard,     // the standard Huffman tables; progressive only for a progressive source
    Optimized,    // tables computed for each picture, a grey picture as one
                  // component, and a JPEG whose new file saves too little
                  // transcoded losslessly instead
    Progressive,  // as Optimized, in progressive scans
};

struct CompressJob {
    std::string fileName;    // FFileName: full path of the source image
    int32_t rate = 25;       // FRate: quality = 100 - rate, stored as one byte
    bool makeSmall = false;  // FMakeSmall
    // The new file carries the source's colour profile and capture data
    // (EXIF, XMP, IPTC, comments); off: it carries none.
    bool keepMetadata = true;
    JobMode mode = JobMode::Real;
    JpegCoding coding = JpegCoding::Standard;
    // A JPEG is never decoded: its coefficients are transcoded losslessly
    // (optimized tables, progressive with JpegCoding::Progressive), its
    // orientation tag kept; makeSmall is not applied to it.
    bool lossless = false;
};

// The worker's cells a job works with. `step` is the worker's WorkerStep
// cell; `maxPixel` (FMaxPixel) may be written by another thread at any time
// and is read at the halving test, and with halving on also when a JPEG of
// our own output is checked (it is left alone only below the limit);
// `finishedPending` is the worker's pending-report mark, set at the job's
// start and cleared just before its finished report is sent: when a report
// throws and the mark is still set, the worker sends the finished report; a
// finished report whose receiver threw is never sent twice. `outcome`, when given, holds the job's
// outcome whenever a finished report goes out, also the one the worker sends after a report threw.
struct JobCells {
    std::atomic<int32_t> &step;
    const std::atomic<int32_t> &maxPixel;
    bool &finishedPending;
    JobOutcome *outcome = nullptr;
};

void DoCompress(const CompressJob &job, JobCells cells, JobReportSink &reports);

// How the job decodes a file: ".jpg" through the JPEG object, ".png" through
// the PNG object, anything else (no extension too) through the bitmap object.
// The extension starts at the last dot of the file-name part; ASCII letter
// case is ignored.
enum class Loader { Jpeg, Png, Bitmap };
Loader loaderFor(const std::string &path);

// The name a replacement takes: the extension changed to ".jpg" (appended
// when there is none). "Photo.JPG" gives "Photo.jpg".
std::string replacementNameOf(const std::string &path);

}  // namespace pixtrim
