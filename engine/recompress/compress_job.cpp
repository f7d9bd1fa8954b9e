// The recompression of one file. Step numbers are written at the points the
// step table names, with one change in the replacement: the source is no
// longer deleted before the new file takes its name. The new file gets the
// source's owner, permissions, extended attributes and date and is flushed to
// stable storage first, then renamed: over the source in one atomic rename
// when the names are equal, otherwise to the replacement name only while that
// name is free, and only then is the source removed. So the date is set
// before the rename (step 20 now comes before 19), and step 18 means
// "replacement name formed" with the source still in place.
//
// The picture streams from its decoder through the halving into the encoder
// while the new file is written, so damage found in its rows ends the job as
// an unreadable source would (the new file removed, nothing reported). Only
// the file that was read, in the state it was read, is ever replaced.
//
// A dry run (JobMode::DryRun) takes the same road but only counts the new
// file's bytes; where the real run would lock, create, rename, date or
// delete, it asks what would happen without doing it (dry_run.h).

#include "recompress/compress_job.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "image/bmp_codec.h"
#include "image/downscale.h"
#include "image/embedded_media.h"
#include "image/exif_orientation.h"
#include "image/image_error.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_metadata.h"
#include "image/jpeg_segments.h"
#include "image/jpeg_transcode.h"
#include "image/own_jpeg.h"
#include "image/png_codec.h"
#include "image/png_metadata.h"
#include "image/row_source.h"
#include "image/transparency.h"
#include "recompress/compress_job_probe.h"
#include "recompress/dos_time.h"
#include "recompress/dry_run.h"
#include "recompress/file_ops.h"
#include "recompress/memory_budget.h"
#include "recompress/picture_need.h"
#include "recompress/source_lock.h"

namespace pixtrim {
namespace {

std::atomic<CompressStepProbe> stepProbe{nullptr};

constexpr int64_t kMinimumSaving = 4096;
// The longest side libjpeg writes (the format itself would hold 65535).
constexpr int32_t kJpegMaxSide = 65500;

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsAsciiNoCase(const std::string &a, const char *b) {
    const std::string_view bv(b);
    return a.size() == bv.size() && std::equal(a.begin(), a.end(), bv.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// Offset of the extension's dot in the file-name part, or npos.
std::size_t extensionDot(const std::string &path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < fileops::fileNameStart(path)) return std::string::npos;
    return dot;
}

std::string namePart(const std::string &path) { return path.substr(fileops::fileNameStart(path)); }

// The source's last-write time as the 2-second DOS form holds it (an odd
// second rounded down, no fraction) plus 2 seconds of real time. Counted on
// the clock itself, not on the wall clock: where the local hour occurs twice
// (the end of daylight saving) or not at all, a wall-clock round trip would
// move the date by an hour. A time the form cannot hold gives the source's
// own time plus 2 seconds.
fileops::FileTime replacementTime(fileops::FileTime source) {
    if (const auto dos = fileops::toDosDateTime(source)) {
        if (addTwoSeconds(*dos)) {
            // Zones differ from UTC by whole minutes: the local second is odd
            // exactly when the clock's is.
            const int64_t even = source.seconds - (((source.seconds % 2) + 2) % 2);
            return {even + 2, 0};
        }
    }
    return {source.seconds + 2, source.nanoseconds};
}

constexpr char kOutOfMemory[] = "Out of memory";

// Runs `action`; a failure comes back as its message. Only image and file
// operations run inside: a report never does, so a receiver's exception is
// never mistaken for a failure of the job.
std::optional<std::string> attempt(const std::function<void()> &action) {
    try {
        action();
        return std::nullopt;
    } catch (const std::bad_alloc &) {
        return std::string(kOutOfMemory);
    } catch (const std::exception &e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("Unknown error");
    }
}

class Job {
public:
    // A symbolic link is the user's structure: the job works on the file it
    // leads to, in that file's folder, and the link stays as it is.
    Job(const CompressJob &job, JobCells cells, JobReportSink &reports)
        : job_(job),
          cells_(cells),
          reports_(reports),
          path_(fileops::resolveFileLink(job.fileName)),
          tempName_(path_ + "_n"),
          outcome_(cells.outcome != nullptr ? *cells.outcome : unwatchedOutcome_) {}

    void run() {
        setStep(1);
        cells_.finishedPending = true;
        attempt([&] { startOutcome(); });  // a failure only leaves the sizes unknown
        std::optional<std::string> refused = refusedBeforeLoading();
        if (!refused && (refused = replacementNameTaken())) {
            // Counted as before, when the replacement itself was refused.
            outcome_.kind = JobOutcome::Kind::Failed;
        }
        if (refused) {
            reports_.reportError(*refused);
        } else if (load()) {
            setStep(2);
            if (ownOutput_) {
                keepOwnOutput();
            } else if (!transcode_ &&
                       (!picture_ || picture_->width() == 0 || picture_->height() == 0)) {
                sendFinished();  // carries step 2
                setStep(3);
            } else if (writeOutput() && (!fallsBackToLossless() || writeOutput())) {
                // The decision's file operations report their results;
                // anything raised there (out of memory) fails the output
                // phase like a failure while writing.
                std::optional<std::string> refused;
                if (const auto raised = attempt([&] { refused = decide(); })) {
                    outputFailed(*raised);
                } else if (refused) {
                    reports_.reportError(*refused);
                }
            }
        }
        // The picture's rows and the file's bytes are let go before the
        // finished report, so an idle worker holds none of them.
        picture_.reset();
        bytes_ = {};
        memory_ = {};
        setStep(25);
        if (cells_.finishedPending) sendFinished();
    }

private:
    // Until the job knows better, the photo stays as it was.
    void startOutcome() {
        outcome_ = JobOutcome{};
        outcome_.finalName = path_;
        if (cells_.outcome == nullptr) return;  // nobody asks: spare the lookup
        if (const auto source = fileops::lookupFile(path_)) {
            outcome_.sizeBefore = source->size;
            outcome_.sizeAfter = source->size;
        }
    }

    bool dry() const { return job_.mode == JobMode::DryRun; }

    void setStep(int32_t step) {
        cells_.step.store(step);
        if (const auto probe = stepProbe.load(std::memory_order_relaxed)) probe(step);
    }

    void sendFinished() {
        // Cleared first: a receiver that throws has still had the report, so
        // the worker must not send a second one.
        cells_.finishedPending = false;
        reports_.reportFinished(cells_.step.load());
    }

    // Files the job must not replace whatever the saving, known from their
    // names alone: a link whose file would change its name (the link would
    // then lead nowhere).
    std::optional<std::string> refusedBeforeLoading() const {
        if (path_ == job_.fileName) return std::nullopt;
        if (!fileops::mayFollowLink(job_.fileName, path_)) {
            return namePart(job_.fileName) + " is a link made by another user than " +
                   "the owner of the file it leads to; left unchanged";
        }
        const std::string replacement = replacementNameOf(path_);
        if (replacement == path_) return std::nullopt;
        return namePart(job_.fileName) + " is a link to " + path_ + ", which would become " +
               namePart(replacement) + " and leave the link pointing nowhere; left unchanged";
    }

    // A conversion whose ".jpg" name another file already bears could never
    // take that name: refused before anything is decoded (the same refusal
    // the replacement would give), so a second run does not decode it again.
    // Another spelling of the source itself (a case-insensitive file system)
    // is no other file.
    std::optional<std::string> replacementNameTaken() const {
        const std::string replacement = replacementNameOf(path_);
        if (replacement == path_) return std::nullopt;
        // Any entry holds the name, a link that leads nowhere included.
        const auto existing = fileops::lookupEntry(replacement);
        if (!existing) return std::nullopt;
        if (const auto source = fileops::lookupFile(path_);
            source && source->device == existing->device && source->inode == existing->inode)
            return std::nullopt;
        return namePart(replacement) + " already exists; " + namePart(path_) + " left unchanged";
    }

    // Takes the photo for this job alone; why not, when another process has
    // it or the name now leads to another file.
    std::optional<std::string> lockSource() {
        // A dry run changes nothing, so it needs no lock, and must not make
        // a real run at the same time refuse the photo.
        if (dry()) return std::nullopt;
        switch (lock_.acquire(path_, loaded_)) {
            case fileops::SourceLock::Result::HeldElsewhere:
                return namePart(path_) +
                       " is being recompressed by another program; left unchanged";
            case fileops::SourceLock::Result::Changed:
                return changedRefusal();
            case fileops::SourceLock::Result::Locked:
            case fileops::SourceLock::Result::Unsupported:
                break;
        }
        return std::nullopt;
    }

    // Waits until the picture's memory is free in the process's budget and
    // takes it; a picture that needs more than the whole budget stays as it
    // is, and so does one whose new file could not be a JPEG. A picture
    // without pixels (a side of 0, whatever the other side claims) needs
    // nothing and sets `noPixels`. Header damage found here throws as it
    // would in the decoder.
    std::optional<std::string> reserveMemory(Loader loader, bool &noPixels) {
        const int32_t maxPixel = cells_.maxPixel.load();
        const PictureNeed need = pictureNeed(loader, bytes_, job_.makeSmall, maxPixel, optimizing());
        if (need.width <= 0 || need.height <= 0) {
            noPixels = true;
            return std::nullopt;
        }
        // Said before anything is decoded, in the picture's own terms.
        const int32_t longer = std::max(need.width, need.height);
        const bool halves =
            job_.makeSmall && longer >= maxPixel && std::min(need.width, need.height) >= 2;
        if ((halves ? longer / 2 : longer) > kJpegMaxSide) {
            return namePart(path_) + " is " + std::to_string(need.width) + "x" +
                   std::to_string(need.height) + " pixels, too large for JPEG (at most " +
                   std::to_string(kJpegMaxSide) + " a side); left unchanged";
        }
        MemoryBudget &budget = MemoryBudget::forProcess();
        if (need.bytes > budget.total()) {
            return "Image too large: " + std::to_string(need.width) + "x" +
                   std::to_string(need.height);
        }
        memory_ = budget.reserve(need.bytes);
        return std::nullopt;
    }

    std::string changedRefusal() const {
        return namePart(path_) + " changed while it was being recompressed; left unchanged";
    }

    // Why a file that was read must stay as it is, or nullopt.
    std::optional<std::string> refusedAfterReading(Loader loader,
                                                   std::span<const uint8_t> bytes) const {
        if (loaded_.linkCount > 1) return hardLinkRefusal(loaded_);
        if (loader == Loader::Jpeg) {
            if (const auto media = DescribeEmbeddedMedia(bytes)) {
                return namePart(path_) + " holds " + *media + "; left unchanged";
            }
        }
        return std::nullopt;
    }

    // A file with several names can only be replaced by giving each name a
    // copy of its own (more disk, not less) or by writing into it in place
    // (not crash safe).
    std::string hardLinkRefusal(const fileops::FileInfo &file) const {
        return namePart(path_) + " has " + std::to_string(file.linkCount) +
               " hard links; replacing it would split them; left unchanged";
    }

    // An unreadable or undecodable source ends the job quietly; a file that
    // must not be replaced ends it with an error report. The state of the
    // bytes read is remembered: only that file, in that state, may be
    // replaced later. Loading reads the file and its picture's header; the
    // rows follow while the new file is written (a file whose rows prove
    // damaged then still counts as not loaded).
    bool load() {
        std::optional<std::string> refused;
        auto failure = attempt([&] {
            const Loader loader = loaderFor(path_);
            // A file larger than the whole memory budget could never be
            // decoded; it is not read at all.
            bytes_ = fileops::readFileWithInfo(path_, loaded_, MemoryBudget::forProcess().total());
            if (bytes_.empty()) return;  // an image without pixels
            refused = lockSource();
            if (refused) return;
            refused = refusedAfterReading(loader, bytes_);
            if (refused) return;
            ownOutput_ = loader == Loader::Jpeg && isOwnOutputToKeep(bytes_);
            if (ownOutput_) return;
            if (loader == Loader::Jpeg && job_.lossless) transcode_ = true;
            bool noPixels = false;
            refused = transcode_ ? reserveTranscodeMemory() : reserveMemory(loader, noPixels);
            if (refused || noPixels) return;
            if (transcode_) return readTranscodeHeader();
            switch (loader) {
                case Loader::Jpeg: {
                    JpegRowsOpened opened = openJpegRows(bytes_);
                    picture_ = std::move(opened.rows);
                    progressive_ = opened.progressive;
                    break;
                }
                case Loader::Png:
                    picture_ = openPngRows(bytes_);
                    if (const int orientation = readPngOrientation(bytes_); orientation != 1) {
                        // Turned upright as a JPEG's picture is: whole.
                        Raster upright = readWholePicture(*picture_);
                        applyExifOrientation(upright, orientation);
                        picture_ = rowsOf(std::move(upright));
                    }
                    break;
                case Loader::Bitmap:
                    picture_ = rowsOf(decodeBmp(bytes_));
                    break;
            }
            outcome_.width = picture_->width();
            outcome_.height = picture_->height();
            refused = refusedForTransparency();
        });
        if (refused && transparent_) outcome_.leftUnchanged = true;
        if (refused) {
            reports_.reportError(*refused);
            return false;
        }
        if (!failure) return true;
        if (*failure == kOutOfMemory) {
            // No fault of the file: the job failed, the photo stays.
            outcome_.kind = JobOutcome::Kind::Failed;
            reports_.reportError(*failure);
            return false;
        }
        sourceUnreadable(std::move(*failure));
        return false;
    }

    uint8_t quality() const { return static_cast<uint8_t>(100 - job_.rate); }

    std::string transparencyRefusal() const {
        return namePart(path_) + " has transparency, which JPEG cannot keep; left unchanged";
    }

    // A picture with transparency is not converted: its JPEG would show the
    // colours stored under the transparent pixels, and the source would be
    // gone. A picture held whole is judged now; one that streams is watched
    // while it is encoded (TransparencyFound then ends the job before
    // anything is written).
    std::optional<std::string> refusedForTransparency() {
        if (!picture_->mayBeTransparent()) return std::nullopt;
        if (const Raster *whole = picture_->whole()) {
            if (!hasTransparency(*whole)) return std::nullopt;
            transparent_ = true;
            return transparencyRefusal();
        }
        picture_ = watchTransparency(std::move(picture_));
        return std::nullopt;
    }

    // Our own output at this job's quality: encoding it again could only
    // lose quality for a few bytes. Told from its headers, before any
    // memory is reserved or a pixel decoded; a picture this job would halve
    // is not left alone, nor, in a job that strips metadata, one that
    // carries some.
    // With optimized coding, our output with the standard tables is not
    // left alone but transcoded losslessly (transcode_).
    bool isOwnOutputToKeep(std::span<const uint8_t> bytes) {
        const auto own = recogniseOwnJpegCoding(
            bytes, quality(),
            job_.keepMetadata ? CarriedSegments::SetAside : CarriedSegments::Counted);
        if (!own) return false;
        const JpegFrame &frame = own->frame;
        outcome_.width = frame.width;
        outcome_.height = frame.height;
        const bool keep = job_.lossless || !job_.makeSmall ||
                          std::max(frame.width, frame.height) < cells_.maxPixel.load();
        if (keep && own->standardTables && optimizing()) {
            transcode_ = true;
            return false;
        }
        return keep;
    }

    // Left as it is, as the 4096-byte rule would leave it, without a new
    // file: the steps of a kept file that happen without one, 16 and 23
    // (the decision, and its end), then 25 with the finished report; no
    // error report.
    void keepOwnOutput() {
        setStep(16);
        outcome_.kind = JobOutcome::Kind::Kept;
        outcome_.ownOutput = true;
        outcome_.sizeBefore = loaded_.size;
        outcome_.sizeAfter = loaded_.size;
        setStep(23);
    }

    void sourceUnreadable(std::string message) {
        outcome_.kind = JobOutcome::Kind::Unreadable;
        outcome_.message = std::move(message);
    }

    // Runs a stage that reads the picture's rows. Damage found in them is
    // kept in damage_ (the source then counts as not loaded); any other
    // failure, memory the decoder could not get included, comes back as the
    // stage's failure.
    std::optional<std::string> attemptWithRows(const std::function<void()> &action) {
        return attempt([&] {
            try {
                action();
            } catch (const DecodeError &e) {
                if (std::string_view(e.what()) == kOutOfMemory) throw;
                damage_ = e.what();
            } catch (const TransparencyFound &) {
                transparent_ = true;
            }
        });
    }

    // The picture to encode at half size. A picture held whole is halved
    // whole; one that may be transparent is read whole first (the rule for
    // a picture whose alpha is 0 everywhere needs all of it); any other is
    // halved as its rows arrive. When halving fails, picture_ is still the
    // full-size picture, unread where it streams.
    void halvePicture() {
        if (!picture_->whole() && picture_->mayBeTransparent()) {
            picture_ = rowsOf(readWholePicture(*picture_));
        }
        if (const Raster *whole = picture_->whole()) {
            picture_ = rowsOf(halveImage(*whole));
        } else {
            picture_ = halveRows(picture_);
        }
    }

    // Encodes into the temporary file. Returns false after an output-phase
    // failure, which has then been reported, and after damage in the
    // source's rows, which ends the job like an unreadable source: the
    // temporary file is removed and nothing is reported.
    bool writeOutput() {
        std::optional<NewFile> temp;
        std::optional<std::string> failure = attempt([&] {
            setStep(4);
            removeStaleTemporary();
            temp.emplace(tempName_, !dry());
            tempCreated_ = temp->onDisk();
            setStep(5);
        });
        if (!failure) {
            const int32_t width = transcode_ ? 0 : picture_->width();
            const int32_t height = transcode_ ? 0 : picture_->height();
            const int32_t maxPixel = cells_.maxPixel.load();
            const bool large = !transcode_ && std::max(width, height) >= maxPixel;
            setStep(6);
            bool halved = false;
            auto encode = [&] {
                outcome_.dropped.clear();
                if (transcode_) return transcodeInto(*temp);
                const std::vector<MarkerSegment> carried = carriedMetadata(outcome_.dropped);
                standardSize_ =
                    encodeJpegRows(*picture_, quality(), encodeOptions(), carried, *temp)
                        .standardSize;
                outcome_.newWidth = picture_->width();
                outcome_.newHeight = picture_->height();
                outcome_.halved = halved;
            };
            if (job_.makeSmall && large) {
                const auto halvingFailure = attemptWithRows([&] {
                    setStep(7);
                    setStep(8);
                    halvePicture();
                    setStep(9);
                });
                if (!damage_ && !transparent_) {
                    if (!halvingFailure) {
                        setStep(10);
                        halved = true;
                    } else {
                        setStep(11);
                        reports_.reportError(*halvingFailure);
                    }
                    failure = attemptWithRows([&] {
                        setStep(12);
                        encode();
                        setStep(13);
                    });
                }
            } else {
                failure = attemptWithRows([&] {
                    setStep(14);
                    encode();
                });
            }
            if (!failure && !damage_ && !transparent_) {
                failure = attempt([&] {
                    setStep(15);
                    // Flushed only when it is going to replace the source.
                    temp->close();
                    newSize_ = temp->size();
                });
            }
        }
        temp.reset();  // closes a file left open by a failure
        if (damage_) {
            if (tempCreated_) fileops::removeFile(tempName_);
            outcome_.dropped.clear();  // no new file leaves anything out
            sourceUnreadable(*damage_);
            return false;
        }
        if (transparent_) {
            if (tempCreated_) fileops::removeFile(tempName_);
            outcome_.leftUnchanged = true;
            outcome_.dropped.clear();
            reports_.reportError(transparencyRefusal());
            return false;
        }
        if (!failure) return true;
        outputFailed(*failure);
        return false;
    }

    // ---- optimized coding and the lossless transcode

    bool optimizing() const { return job_.coding != JpegCoding::Standard || job_.lossless; }

    JpegEncodeOptions encodeOptions() const {
        JpegEncodeOptions options;
        options.progressive = progressive_ || job_.coding == JpegCoding::Progressive;
        options.optimize = optimizing();
        options.greyAsOneComponent = optimizing();
        // The standard coding's size decides where it would save too little
        // while ours saves enough (see fallsBackToLossless). It is measured
        // for every JPEG: optimized tables can save far more than a few
        // percent (a picture of mostly flat areas, a third of the bytes), so
        // no size of ours tells that the standard coding saves enough. A
        // progressive source's standard coding is progressive, as ours.
        if (optimizing() && loaderFor(path_) == Loader::Jpeg) {
            options.measureStandardFrom = 0;
            options.standardProgressive = progressive_;
        }
        return options;
    }

    std::optional<std::string> reserveTranscodeMemory() {
        const uint64_t need = bytes_.size() + transcodeMemoryNeed(bytes_);
        MemoryBudget &budget = MemoryBudget::forProcess();
        if (need > budget.total()) {
            const JpegHeader header = readJpegHeader(bytes_);
            return "Image too large: " + std::to_string(header.width) + "x" +
                   std::to_string(header.height);
        }
        memory_ = budget.reserve(need);
        return std::nullopt;
    }

    // What the transcode needs of the header: the size for the outcome, and
    // whether the source is progressive.
    void readTranscodeHeader() {
        const JpegHeader header = readJpegHeader(bytes_);
        outcome_.width = header.width;
        outcome_.height = header.height;
        progressive_ = header.progressive;
    }

    // The source's coefficients into the new file, with the segments the
    // job carries; the pixels are not turned, so neither is the orientation
    // tag changed.
    void transcodeInto(ByteSink &sink) {
        const std::vector<MarkerSegment> carried =
            job_.keepMetadata
                ? carriedJpegMetadata(bytes_, {outcome_.width, outcome_.height}, &outcome_.dropped,
                                      PixelsTurned::No)
                : std::vector<MarkerSegment>{};
        // A progressive source stays progressive, as in a re-encoding.
        transcodeJpeg(bytes_, progressive_ || job_.coding == JpegCoding::Progressive, carried,
                      sink);
        outcome_.newWidth = outcome_.width;
        outcome_.newHeight = outcome_.height;
        outcome_.halved = false;
    }

    // A JPEG whose re-encoding would be kept by the 4096-byte rule is
    // transcoded losslessly instead: so every photo ends as it would without
    // optimized coding, in fewer bytes or in the same pixels. The re-encoding
    // counts as kept when ours saves too little, or when the standard coding
    // of the same picture would have (measured near the limit, where fewer
    // bytes alone could tip the rule). The new file made so far goes, and the
    // output is written again (steps 4 to 15 once more). Not when the
    // transcode's memory cannot be had: the re-encoding is decided on.
    bool fallsBackToLossless() {
        if (transcode_ || !optimizing() || loaderFor(path_) != Loader::Jpeg) return false;
        const auto keptBy = [&](int64_t size) {
            return size + (kMinimumSaving - 1) >= loaded_.size;
        };
        if (!keptBy(newSize_) && !(standardSize_ && keptBy(static_cast<int64_t>(*standardSize_))))
            return false;
        picture_.reset();
        memory_ = {};
        std::optional<std::string> refused;
        if (attempt([&] { refused = reserveTranscodeMemory(); }) || refused) return false;
        if (tempCreated_) fileops::removeFile(tempName_);
        tempCreated_ = false;
        transcode_ = true;
        return true;
    }

    // What the new file carries from its source besides the pixels, for the
    // picture about to be encoded (turned upright, perhaps halved); what it
    // leaves out goes into `dropped`.
    std::vector<MarkerSegment> carriedMetadata(std::vector<std::string> &dropped) const {
        if (!job_.keepMetadata) return {};
        const OutputSize output{picture_->width(), picture_->height()};
        switch (loaderFor(path_)) {
            case Loader::Jpeg:
                return carriedJpegMetadata(bytes_, output, &dropped);
            case Loader::Png:
                return carriedPngMetadata(bytes_, output, &dropped);
            case Loader::Bitmap:
                break;
        }
        return {};
    }

    // A file under the temporary name that a stopped run of ours left there
    // (empty, a JPEG with our encoder's headers at any quality, or, in an
    // optimizing job, a lossless transcode of this source) is taken away;
    // anything else there, a JPEG of the user's too, stays.
    void removeStaleTemporary() {
        switch (fileops::inspectStaleEntry(tempName_)) {
            case fileops::StaleEntry::None:
                return;
            case fileops::StaleEntry::Empty:
                break;
            case fileops::StaleEntry::Jpeg: {
                const auto leftover = leftoverToCompare(tempName_);
                if (!leftover || (!isOurLeftover(*leftover) && !isOurTranscodeLeftover(*leftover)))
                    refuseTakenTemporary();
                break;
            }
            case fileops::StaleEntry::Other:
                refuseTakenTemporary();
        }
        if (!dry()) fileops::removeFile(tempName_);
    }

    [[noreturn]] void refuseTakenTemporary() const {
        throw ImageError(namePart(tempName_) + " already exists and is not ours; " +
                         namePart(path_) + " left unchanged");
    }

    // Whether the JPEG at `path` was written by our encoder, at this job's
    // quality or another run's, with or without carried segments: a whole
    // file by its signature; a file a stopped run cut short by its headers
    // up to its first scan, where they tell (a baseline file's do; a cut
    // progressive file, or one cut inside its headers, is not recognised and
    // stays).
    static bool isOurLeftover(std::span<const uint8_t> bytes) {
        for (int quality = 100; quality >= 1; --quality) {
            if (recogniseOwnJpeg(bytes, quality, CarriedSegments::SetAside)) return true;
        }
        return false;
    }

    // The file at `path` as the signatures compare it: whole, or a file cut
    // short closed after its first scan's header; nullopt when it cannot be
    // read or does not get that far.
    static std::optional<ByteBuffer> leftoverToCompare(const std::string &path) {
        fileops::FileInfo info;
        ByteBuffer bytes;
        try {
            bytes = fileops::readFileWithInfo(path, info, MemoryBudget::forProcess().total());
        } catch (const ImageError &) {
            return std::nullopt;
        }
        const bool whole =
            bytes.size() >= 4 && bytes[bytes.size() - 2] == 0xFF && bytes[bytes.size() - 1] == 0xD9;
        if (!whole) {
            const std::size_t headersEnd = endOfFirstScanHeader(bytes);
            if (headersEnd == 0) return std::nullopt;
            bytes.resize(headersEnd);
            bytes.insert(bytes.end(), {0xFF, 0xD9});
        }
        return bytes;
    }

    // Whether the leftover is a lossless transcode of this source that a
    // stopped optimizing run left: its headers, Huffman tables and carried
    // segments set aside, are those of the source transcoded again
    // (baseline or progressive). Only asked after a stop, so the transcode
    // it costs is rare; its memory is not reserved.
    bool isOurTranscodeLeftover(std::span<const uint8_t> leftover) const {
        if (!optimizing() || loaderFor(path_) != Loader::Jpeg || bytes_.empty()) return false;
        class Collect final : public ByteSink {
        public:
            void write(std::span<const uint8_t> b) override { out.assign(b.begin(), b.end()); }
            std::vector<uint8_t> out;
        };
        for (const bool progressive : {false, true}) {
            Collect again;
            if (attempt([&] { transcodeJpeg(bytes_, progressive, {}, again); })) return false;
            const auto signature =
                readJpegSignature(again.out, CarriedSegments::SetAside, HuffmanTables::SetAside);
            if (signature && hasJpegSignature(leftover, *signature, CarriedSegments::SetAside,
                                              HuffmanTables::SetAside))
                return true;
        }
        return false;
    }

    // Offset just past the first scan's header (SOS segment), or 0 when the
    // file does not get that far.
    static std::size_t endOfFirstScanHeader(std::span<const uint8_t> file) {
        std::size_t at = 2;
        JpegHeaderSegments segments(file);
        while (const auto segment = segments.next())
            at = static_cast<std::size_t>(segment->payload.data() + segment->payload.size() -
                                          file.data());
        while (at < file.size() && file[at] == 0xFF && at + 1 < file.size() && file[at + 1] == 0xFF)
            ++at;
        if (at + 4 > file.size() || file[at] != 0xFF || file[at + 1] != 0xDA) return 0;
        const std::size_t end = at + 2 + (std::size_t{file[at + 2]} << 8 | file[at + 3]);
        return end <= file.size() ? end : 0;
    }

    void outputFailed(const std::string &message) {
        // Something raised after the new file took the source's place does
        // not undo the replacement. A half-written new file is of no use to
        // anyone: it goes.
        if (outcome_.kind != JobOutcome::Kind::Replaced) {
            outcome_.kind = JobOutcome::Kind::Failed;
            if (tempCreated_) fileops::removeFile(tempName_);
        }
        setStep(24);
        reports_.reportError(message);
        sendFinished();  // carries step 24
    }

    // Decision phase: replace the source, or drop the new file. Returns why
    // a replacement was refused; the source is then unchanged.
    std::optional<std::string> decide() {
        const auto source = fileops::lookupFile(path_);
        if (!source) {
            // Source gone while the job ran: the new file stays as "_n",
            // the only copy of the picture now, which the user has to look at.
            outcome_.kind = JobOutcome::Kind::Failed;
            if (dry()) {
                // A dry run made no new version to keep.
                return namePart(path_) +
                       " disappeared while it was being recompressed; left as it was";
            }
            return namePart(path_) + " disappeared while it was being recompressed; its new " +
                   "version stays as " + namePart(tempName_);
        }
        outcome_.sizeBefore = source->size;
        outcome_.sizeAfter = source->size;
        setStep(16);
        int error = 0;
        const auto temp = dry() ? countedNewFile() : fileops::lookupFile(tempName_, &error);
        if (temp) outcome_.newSize = temp->size;
        // A source that changed is the user's newer version: it is neither
        // replaced nor said to be kept.
        std::optional<std::string> failure = refusedIfChanged(*source);
        if (!temp && !failure) {
            failure = "Cannot read the size of " + namePart(tempName_) + " (" +
                      fileops::systemMessage(error) + "); " + namePart(path_) + " left unchanged";
        }
        // At least 4096 bytes smaller, in 64-bit arithmetic.
        const bool replaces = !failure && temp && temp->size + (kMinimumSaving - 1) < source->size;
        if (replaces) {
            setStep(17);
            if (source->linkCount > 1) failure = hardLinkRefusal(*source);
            if (!failure)
                failure = dry() ? dryrun::replacementRefusal(path_, *source) : replace(*source);
            if (!failure) {
                outcome_.kind = JobOutcome::Kind::Replaced;
                outcome_.sizeAfter = temp->size;
                outcome_.finalName = replacementNameOf(path_);
                setStep(21);
            }
        }
        if (!replaces && !failure) outcome_.kind = JobOutcome::Kind::Kept;
        if (failure) outcome_.kind = JobOutcome::Kind::Failed;
        if (!replaces || failure) {
            setStep(22);
            if (!dry()) fileops::removeFile(tempName_);
        }
        setStep(23);
        return failure;
    }

    // A dry run's new file, known by the bytes it counted.
    std::optional<fileops::FileInfo> countedNewFile() const {
        fileops::FileInfo info;
        info.size = newSize_;
        return info;
    }

    // Lets the new file take the source's place. On failure the source is as
    // it was, the new file is under the temporary name or gone, and the
    // message says why.
    // The source may be replaced only while it is the file that was read, in
    // the state it was read: a file put in its place or rewritten meanwhile
    // is the user's newer version.
    std::optional<std::string> refusedIfChanged(const fileops::FileInfo &source) const {
        if (!fileops::sameFileState(source, loaded_)) return changedRefusal();
        return std::nullopt;
    }

    std::optional<std::string> replace(const fileops::FileInfo &source) {
        const std::string &sourceName = path_;
        const std::string replacement = replacementNameOf(sourceName);
        setStep(18);
        // The new file must be complete on stable storage, with the source's
        // date and permissions, before any name changes; if that cannot be
        // made sure, the source stays.
        fileops::copyExtendedAttributes(sourceName, tempName_);
        if (const int error = fileops::finishReplacementFile(
                tempName_, replacementTime(source.lastWrite), source)) {
            return "Cannot finish " + namePart(tempName_) + " (" + fileops::systemMessage(error) +
                   "); " + namePart(sourceName) + " left unchanged";
        }
        setStep(20);

        if (replacement == sourceName) {
            if (const int error = fileops::renameReplacing(tempName_, sourceName)) {
                return "Cannot replace " + namePart(sourceName) + " (" +
                       fileops::systemMessage(error) + "); left unchanged";
            }
            fileops::syncParentDirectory(sourceName);
            setStep(19);
            return std::nullopt;
        }

        bool inPlace = false;  // the rename replaced the source itself
        if (const int error = fileops::renameNoReplace(tempName_, replacement)) {
            const auto existing = fileops::lookupFile(replacement);
            const bool sameFile = fileops::isNameTaken(error) && existing &&
                                  existing->device == source.device &&
                                  existing->inode == source.inode;
            if (!sameFile) {
                if (fileops::isNameTaken(error)) {
                    return namePart(replacement) + " already exists; " + namePart(sourceName) +
                           " left unchanged";
                }
                return "Cannot rename " + namePart(tempName_) + " to " + namePart(replacement) +
                       " (" + fileops::systemMessage(error) + "); " + namePart(sourceName) +
                       " left unchanged";
            }
            // The replacement name is another spelling of the source itself
            // (a case-insensitive file system): replace it in one rename.
            if (const int again = fileops::renameReplacing(tempName_, replacement)) {
                return "Cannot replace " + namePart(sourceName) + " (" +
                       fileops::systemMessage(again) + "); left unchanged";
            }
            inPlace = true;
        }
        // The source goes only once the new name is known to be on disk:
        // otherwise a power cut could keep the removal and lose the rename.
        if (const int error = fileops::syncParentDirectory(replacement); error && !inPlace) {
            fileops::removeFile(replacement);
            return "Cannot flush the folder of " + namePart(replacement) + " (" +
                   fileops::systemMessage(error) + "); " + namePart(sourceName) + " left unchanged";
        }
        setStep(19);

        // Remove the source only while its name still holds the original
        // file: under a case-insensitive name it now is the new file.
        const auto old = fileops::lookupFile(sourceName);
        if (old && old->device == source.device && old->inode == source.inode) {
            const int error = fileops::removeFile(sourceName);
            if (error && !fileops::isNotFound(error)) {
                // The source stays; take the new file away again so that the
                // image does not exist twice.
                fileops::removeFile(replacement);
                fileops::syncParentDirectory(replacement);
                return "Cannot remove " + namePart(sourceName) + " (" +
                       fileops::systemMessage(error) + "); left unchanged";
            }
            fileops::syncParentDirectory(sourceName);
        }
        return std::nullopt;
    }

    const CompressJob &job_;
    JobCells cells_;
    JobReportSink &reports_;
    const std::string path_;  // the file worked on: the source, or the file its link leads to
    const std::string tempName_;
    fileops::FileInfo loaded_;          // the source as it was read
    fileops::SourceLock lock_;          // held from the read to the job's end
    MemoryBudget::Reservation memory_;  // the picture's share of the budget, to the job's end
    ByteBuffer bytes_;                  // the source's bytes; outlive picture_, which may read them
    std::unique_ptr<RowSource> picture_;  // null for an image without pixels
    bool progressive_ = false;            // a progressive JPEG source is written progressive
    bool transcode_ = false;  // the JPEG source is transcoded losslessly (jpeg_transcode.h)
    std::optional<std::size_t> standardSize_;  // the standard coding's size, where measured
    bool ownOutput_ = false;  // the source is our output at this quality: kept
    std::optional<std::string> damage_;  // what proved the source's rows damaged
    bool transparent_ = false;           // the picture has transparency: not converted
    bool tempCreated_ = false;           // the temporary file is this job's
    int64_t newSize_ = 0;                // the new file's size as written (or counted)
    JobOutcome unwatchedOutcome_;
    JobOutcome &outcome_;  // the caller's, or unwatchedOutcome_
};

}  // namespace

Loader loaderFor(const std::string &path) {
    const std::size_t dot = extensionDot(path);
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    if (equalsAsciiNoCase(ext, ".jpg")) return Loader::Jpeg;
    if (equalsAsciiNoCase(ext, ".png")) return Loader::Png;
    return Loader::Bitmap;
}

std::string replacementNameOf(const std::string &path) {
    const std::size_t dot = extensionDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + ".jpg";
}

void setCompressStepProbe(CompressStepProbe probe) { stepProbe.store(probe); }

void DoCompress(const CompressJob &job, JobCells cells, JobReportSink &reports) {
    Job(job, cells, reports).run();
}

}  // namespace pixtrim
