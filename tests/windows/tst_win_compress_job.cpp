// The one-file job on Windows file semantics: each outcome on disk with its
// reports, the replacement's date, names with umlauts and beyond 260
// characters, a case-only rename, a taken replacement name, read-only and
// locked sources, hard and symbolic links.

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "fixture_file.h"
#include "image/bmp_codec.h"
#include "image/jpeg_codec.h"
#include "recompress/compress_job.h"
#include "recompress/compress_job_probe.h"
#include "recompress/dos_time.h"
#include "recompress/file_ops.h"
#include "runner.h"
#include "synthetic_photo.h"
#include "win_files.h"

using namespace pixtrim;
using Bytes = std::vector<uint8_t>;

namespace pixtrim {
namespace fileops {
std::ostream &operator<<(std::ostream &out, const FileTime &t) {
    return out << t.seconds << "s+" << t.nanoseconds << "ns";
}
}  // namespace fileops
std::ostream &operator<<(std::ostream &out, JobOutcome::Kind kind) {
    return out << static_cast<int>(kind);
}
}  // namespace pixtrim

namespace {

// Jpeg95 saves far more than 4096 bytes at quality 75; Jpeg75 saves nothing.
enum class Fixture { Jpeg95, Jpeg75, Bmp };

enum class Setup {
    None,
    StaleTemp,         // a "<name>_n" a stopped run left (the start of our output)
    ForeignTemp,       // a file of the user's under "<name>_n"
    ReplacementTaken,  // another file already has the replacement name
    ReadOnly,          // the source has the read-only attribute
    HardLinked,        // the source has a second name, "twin.jpg"
    LockedBefore,      // another handle holds the source open without sharing throughout
    LockedDuring,      // ... from the end of the encoding on
    SourceReplaced,    // another file is moved over the source while the job encodes
};

Bytes fixtureBytes(Fixture fixture) {
    const Raster photo = testsupport::makePhotoLike(320, 240, 5);
    switch (fixture) {
        case Fixture::Jpeg95:
            return encodeJpeg(photo, 95, false);
        case Fixture::Jpeg75:
            return encodeJpeg(photo, 75, false);
        case Fixture::Bmp:
            return testsupport::makeBmp(photo, testsupport::BmpFormat::Rgb24);
    }
    return {};
}

// What the job must write for this source at rate 25.
Bytes expectedNewFile(Fixture fixture, const Bytes &source) {
    if (fixture == Fixture::Bmp) return encodeJpeg(decodeBmp(source), 75, false);
    return encodeJpeg(decodeJpeg(source).raster, 75, false);
}

std::string message(DWORD error) { return fileops::systemMessage(static_cast<int>(error)); }

// Records the reports, each with the step cell at that moment.
class RecordingSink : public JobReportSink {
public:
    explicit RecordingSink(const std::atomic<int32_t> &step) : step_(step) {}
    void reportError(const std::string &text) override {
        events.push_back("error(" + std::to_string(step_.load()) + "): " + text);
    }
    void reportFinished(int32_t step) override {
        events.push_back("finished(" + std::to_string(step) + ")");
    }
    std::vector<std::string> events;

private:
    const std::atomic<int32_t> &step_;
};

std::function<void(int32_t)> g_onStep;
void probe(int32_t step) {
    if (g_onStep) g_onStep(step);
}

struct JobResult {
    std::vector<std::string> reports;
    JobOutcome outcome;
};

JobResult runJob(const std::string &path, int rate = 25, JobMode mode = JobMode::Real) {
    std::atomic<int32_t> step{0};
    const std::atomic<int32_t> limit{3840};
    bool pending = false;
    RecordingSink sink(step);
    JobOutcome outcome;
    outcome.kind = JobOutcome::Kind::Failed;  // the job must set it
    setCompressStepProbe(probe);
    CompressJob job{path, rate, false};
    job.mode = mode;
    DoCompress(job, JobCells{step, limit, pending, &outcome}, sink);
    setCompressStepProbe(nullptr);
    g_onStep = nullptr;
    return {sink.events, outcome};
}

// The source's date: an odd second, so the 2-second form rounds it down
// before it adds 2 seconds.
fileops::FileTime sourceTime() { return wintest::localFileTime(2023, 6, 15, 10, 0, 1); }
fileops::FileTime replacementTime() { return wintest::localFileTime(2023, 6, 15, 10, 0, 2); }

// A folder whose paths run past 260 characters.
std::string longFolder() {
    std::string folder = wintest::caseFolder();
    for (char c : {'a', 'b', 'c'}) {
        folder = wintest::joinPath(folder, std::string(90, c) + " Bände");
        wintest::makeFolder(folder);
    }
    return folder;
}

struct JobRow {
    std::string name;
    std::string file;  // the source's name
    Fixture fixture;
    Setup setup;
    JobOutcome::Kind kind;
    // The folder afterwards: "name=source|new|other|stale".
    std::vector<std::string> after;
    std::vector<std::string> reports;
    bool longPath = false;
    bool dryRun = false;  // foreseen, not done: the folder stays as it was
};

std::vector<JobRow> jobRows() {
    using K = JobOutcome::Kind;
    const std::vector<std::string> done{"finished(25)"};
    return {
        {"replaced", "photo.jpg", Fixture::Jpeg95, Setup::None, K::Replaced, {"photo.jpg=new"}, done},
        {"kept", "photo.jpg", Fixture::Jpeg75, Setup::None, K::Kept, {"photo.jpg=source"}, done},
        {"converted BMP", "scan.bmp", Fixture::Bmp, Setup::None, K::Replaced, {"scan.jpg=new"}, done},
        {"capital extension", "Photo.JPG", Fixture::Jpeg95, Setup::None, K::Replaced,
         {"Photo.jpg=new"}, done},
        {"umlauts", "Grüße aus Köln ✓.jpg", Fixture::Jpeg95, Setup::None, K::Replaced,
         {"Grüße aus Köln ✓.jpg=new"}, done},
        {"path beyond 260 characters", "Straße im Süden.bmp", Fixture::Bmp, Setup::None, K::Replaced,
         {"Straße im Süden.jpg=new"}, done, true},
        {"stale temporary file", "photo.jpg", Fixture::Jpeg95, Setup::StaleTemp, K::Replaced,
         {"photo.jpg=new"}, done},
        {"user's file under the temporary name", "photo.jpg", Fixture::Jpeg95, Setup::ForeignTemp,
         K::Failed, {"photo.jpg=source", "photo.jpg_n=other"},
         {"error(24): photo.jpg_n already exists and is not ours; photo.jpg left unchanged",
          "finished(24)"}},
        {"replacement name taken", "scan.bmp", Fixture::Bmp, Setup::ReplacementTaken, K::Failed,
         {"scan.bmp=source", "scan.jpg=other"},
         {"error(1): scan.jpg already exists; scan.bmp left unchanged", "finished(25)"}},
        {"read-only JPEG", "photo.jpg", Fixture::Jpeg95, Setup::ReadOnly, K::Failed,
         {"photo.jpg=source"},
         {"error(23): Cannot replace photo.jpg (" + message(ERROR_ACCESS_DENIED) +
              "); left unchanged",
          "finished(25)"}},
        {"read-only BMP", "scan.bmp", Fixture::Bmp, Setup::ReadOnly, K::Failed, {"scan.bmp=source"},
         {"error(23): Cannot remove scan.bmp (" + message(ERROR_ACCESS_DENIED) + "); left unchanged",
          "finished(25)"}},
        // A dry run foresees the refusals of a real run.
        {"read-only JPEG, dry run", "photo.jpg", Fixture::Jpeg95, Setup::ReadOnly, K::Failed,
         {"photo.jpg=source"},
         {"error(23): Cannot replace photo.jpg (" + message(ERROR_ACCESS_DENIED) +
              "); left unchanged",
          "finished(25)"},
         false, true},
        {"read-only BMP, dry run", "scan.bmp", Fixture::Bmp, Setup::ReadOnly, K::Failed,
         {"scan.bmp=source"},
         {"error(23): Cannot remove scan.bmp (" + message(ERROR_ACCESS_DENIED) + "); left unchanged",
          "finished(25)"},
         false, true},
        {"hard-linked", "photo.jpg", Fixture::Jpeg95, Setup::HardLinked, K::Unchanged,
         {"photo.jpg=source", "twin.jpg=source"},
         {"error(1): photo.jpg has 2 hard links; replacing it would split them; left unchanged",
          "finished(25)"}},
        {"locked before the job", "photo.jpg", Fixture::Jpeg95, Setup::LockedBefore, K::Unreadable,
         {"photo.jpg=source"}, done},
        {"locked while encoding", "photo.jpg", Fixture::Jpeg95, Setup::LockedDuring, K::Failed,
         {"photo.jpg=source"},
         {"error(23): Cannot replace photo.jpg (" + message(ERROR_ACCESS_DENIED) +
              "); left unchanged",
          "finished(25)"}},
        {"source replaced while encoding", "photo.jpg", Fixture::Jpeg95, Setup::SourceReplaced,
         K::Failed, {"photo.jpg=other"},
         {"error(23): photo.jpg changed while it was being recompressed; left unchanged",
          "finished(25)"}},
    };
}

// Another file's bytes; larger than any source, so a job that mistook it for
// its source would replace it.
const Bytes kOther(200'000, 'o');

void checkJob(const JobRow &row) {
    const std::string folder = row.longPath ? longFolder() : wintest::caseFolder();
    const std::string source = wintest::joinPath(folder, row.file);
    WCHECK_MSG(!row.longPath || source.size() > 300, std::to_string(source.size()));
    const Bytes original = fixtureBytes(row.fixture);
    testsupport::writeBytesFile(source, original);
    WCHECK(wintest::setLastWrite(source, sourceTime()));

    const std::string replacement = replacementNameOf(source);
    std::optional<wintest::ExclusiveLock> lock;
    int setupError = 0;  // of an action at a step (nothing may throw there)
    switch (row.setup) {
        case Setup::None:
            break;
        case Setup::StaleTemp: {
            // The start of our encoder's output (an earlier run at rate 40).
            Bytes leftover = encodeJpeg(testsupport::makePhotoLike(320, 240, 9), 60, false);
            leftover.resize(leftover.size() * 3 / 5);
            testsupport::writeBytesFile(source + "_n", leftover);
            break;
        }
        case Setup::ForeignTemp:
            testsupport::writeBytesFile(source + "_n", kOther);
            break;
        case Setup::ReplacementTaken:
            testsupport::writeBytesFile(replacement, kOther);
            break;
        case Setup::ReadOnly:
            WCHECK(wintest::setAttributes(source, FILE_ATTRIBUTE_READONLY));
            break;
        case Setup::HardLinked:
            WCHECK(wintest::makeHardLink(wintest::joinPath(folder, "twin.jpg"), source));
            break;
        case Setup::LockedBefore:
            lock.emplace(source);
            WCHECK(lock->held());
            break;
        case Setup::LockedDuring:
            g_onStep = [&](int32_t step) {
                if (step == 15) lock.emplace(source);
            };
            break;
        case Setup::SourceReplaced:
            g_onStep = [&](int32_t step) {
                if (step != 15) return;
                const std::string other = wintest::joinPath(folder, "other.tmp");
                testsupport::writeBytesFile(other, kOther);
                setupError = fileops::renameReplacing(other, source);
            };
            break;
    }

    const JobResult result = runJob(source, 25, row.dryRun ? JobMode::DryRun : JobMode::Real);
    WCOMPARE(setupError, 0);
    if (row.setup == Setup::LockedDuring) WCHECK(lock && lock->held());
    lock.reset();

    WCOMPARE(result.reports, row.reports);
    WCOMPARE(result.outcome.kind, row.kind);
    if (row.setup == Setup::LockedBefore)
        WCOMPARE(result.outcome.message, message(ERROR_SHARING_VIOLATION));

    std::vector<std::string> names;
    for (const std::string &entry : row.after) names.push_back(entry.substr(0, entry.find('=')));
    WCOMPARE(wintest::listNames(folder), names);
    for (const std::string &entry : row.after) {
        const std::string name = entry.substr(0, entry.find('='));
        const std::string content = entry.substr(entry.find('=') + 1);
        const std::string path = wintest::joinPath(folder, name);
        const Bytes bytes = testsupport::readBytesFile(path);
        const auto info = fileops::lookupFile(path);
        WCHECK_MSG(info.has_value(), name);
        if (content == "source") {
            WCHECK_MSG(bytes == original, name);
            WCOMPARE(info->lastWrite, sourceTime());
        } else if (content == "other") {
            WCHECK_MSG(bytes == kOther, name);
        } else {
            WCHECK_MSG(bytes == expectedNewFile(row.fixture, original), name);
            WCOMPARE(info->lastWrite, replacementTime());
            WCOMPARE(result.outcome.finalName, path);
            WCOMPARE(result.outcome.sizeAfter, static_cast<int64_t>(bytes.size()));
        }
    }
    if (row.setup == Setup::ReadOnly)
        WCHECK(wintest::attributesOf(source) & FILE_ATTRIBUTE_READONLY);
}

WTABLE(job, jobRows(), checkJob);

// The replacement takes over the source's hidden attribute.
WTEST(replacementKeepsHiddenAttribute) {
    const std::string source = wintest::joinPath(wintest::caseFolder(), "photo.jpg");
    testsupport::writeBytesFile(source, fixtureBytes(Fixture::Jpeg95));
    WCHECK(wintest::setAttributes(source, FILE_ATTRIBUTE_HIDDEN));
    WCOMPARE(runJob(source).outcome.kind, JobOutcome::Kind::Replaced);
    WCHECK(wintest::attributesOf(source) & FILE_ATTRIBUTE_HIDDEN);
}

// A symbolic link in the last component: the job works on the file it
// leads to, in that file's folder, and the link stays a link.
WTEST(symbolicLinkIsFollowedAndKept) {
    const std::string folder = wintest::caseFolder();
    const std::string photos = wintest::joinPath(folder, "Fotos");
    WCHECK(wintest::makeFolder(photos));
    const std::string target = wintest::joinPath(photos, "real.jpg");
    const std::string link = wintest::joinPath(folder, "link.jpg");
    testsupport::writeBytesFile(target, fixtureBytes(Fixture::Jpeg95));
    const int error = wintest::makeFileSymlink(link, target);
    WCHECK_MSG(error == 0, "cannot create a symbolic link: " + message(error));
    // wine 8 reports success but leaves no link that leads anywhere.
    if (!fileops::lookupFile(link)) throw wintest::Skipped("this system makes no working symbolic link");
    WCHECK(wintest::attributesOf(link) & FILE_ATTRIBUTE_REPARSE_POINT);

    const JobResult result = runJob(link);
    WCOMPARE(result.outcome.kind, JobOutcome::Kind::Replaced);
    WCHECK(wintest::attributesOf(link) & FILE_ATTRIBUTE_REPARSE_POINT);
    WCOMPARE(wintest::listNames(photos), std::vector<std::string>{"real.jpg"});
    WCOMPARE(fileops::lookupFile(link)->size, result.outcome.sizeAfter);
}

// A file created by the writable stream never reuses an existing name.
WTEST(writableFileNeverOpensAnExistingName) {
    const std::string path = wintest::joinPath(wintest::caseFolder(), "taken.jpg_n");
    testsupport::writeBytesFile(path, kOther);
    std::string failure;
    try {
        fileops::WritableFile file(path);
    } catch (const std::exception &e) {
        failure = e.what();
    }
    WCOMPARE(failure, message(ERROR_FILE_EXISTS));
    WCHECK(testsupport::readBytesFile(path) == kOther);
}

// The identity of a file: the same through two spellings of its name
// (letter case, forward slashes), different for a copy.
WTEST(identityThroughOtherSpellings) {
    const std::string folder = wintest::caseFolder();
    const std::string path = wintest::joinPath(folder, "Bild.jpg");
    testsupport::writeBytesFile(path, kOther);
    testsupport::writeBytesFile(wintest::joinPath(folder, "copy.jpg"), kOther);
    std::string slashed = wintest::joinPath(folder, "BILD.JPG");
    for (char &c : slashed)
        if (c == '\\') c = '/';
    const auto a = fileops::lookupFile(path);
    const auto b = fileops::lookupFile(slashed);
    const auto c = fileops::lookupFile(wintest::joinPath(folder, "copy.jpg"));
    WCHECK(a && b && c);
    WCHECK(fileops::sameFileState(*a, *b));
    WCHECK(a->inode != c->inode);
    WCOMPARE(a->linkCount, uint64_t{1});
    int error = 0;
    WCHECK(!fileops::lookupFile(wintest::joinPath(folder, "none.jpg"), &error));
    WCHECK(fileops::isNotFound(error));
}

// The 2-second form through the system's zone rules, both ways.
WTEST(dosTimeRoundTrip) {
    const auto dos = fileops::toDosDateTime(sourceTime());
    WCHECK(dos.has_value());
    WCOMPARE(*dos, *packDos({2023, 6, 15, 10, 0, 0}));
    const auto back = fileops::fromDosDateTime(*addTwoSeconds(*dos));
    WCHECK(back.has_value());
    WCOMPARE(*back, replacementTime());
    WCHECK(!fileops::toDosDateTime(wintest::localFileTime(1979, 12, 31, 12, 0, 0)).has_value());
}

}  // namespace
