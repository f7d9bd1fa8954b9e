// recompress FILE RATE [--halve] [--limit N] [--optimize]: one job on the calling thread,
// as worker 0 would run it. Reports are printed in the log's forms
// ("E0: message", "E0 EC: step" for a step other than 25), then one line
// "outcome: replaced|kept|unchanged|failed BEFORE -> AFTER" with the sizes in
// bytes of the file holding the image before and after ("-" for none), as
// the job reports them.
// Exit status 1 when the outcome is "failed".

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "commands.h"
#include "recompress/compress_job.h"

namespace imgtool {
namespace {

class PrintingSink : public pixtrim::JobReportSink {
public:
    void reportError(const std::string &message) override {
        std::printf("E0: %s\n", message.c_str());
    }
    void reportFinished(int32_t step) override {
        if (step != 25) std::printf("E0 EC: %d\n", step);
    }
};

std::string_view kindText(pixtrim::JobOutcome::Kind kind) {
    switch (kind) {
        case pixtrim::JobOutcome::Kind::Replaced:
            return "replaced";
        case pixtrim::JobOutcome::Kind::Kept:
            return "kept";
        case pixtrim::JobOutcome::Kind::Unchanged:
            return "unchanged";
        case pixtrim::JobOutcome::Kind::Unreadable:
            return "unreadable";
        case pixtrim::JobOutcome::Kind::Failed:
            return "failed";
    }
    return "unchanged";
}

std::string sizeText(int64_t size) {
    return size == pixtrim::JobOutcome::kNoFile ? std::string("-") : std::to_string(size);
}

}  // namespace

int runRecompress(Args args) {
    requireArgCount(args, 2, 6);
    pixtrim::CompressJob job;
    job.fileName = args[0];
    job.rate = static_cast<int32_t>(parseWholeNumber(args[1], 0, 100, "RATE"));
    int32_t limit = 3840;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--halve") {
            job.makeSmall = true;
        } else if (args[i] == "--optimize") {
            job.coding = pixtrim::JpegCoding::Optimized;
        } else if (args[i] == "--limit" && i + 1 < args.size()) {
            limit = static_cast<int32_t>(parseWholeNumber(args[++i], 1, INT32_MAX, "--limit"));
        } else {
            throw UsageError("Unknown option: " + args[i]);
        }
    }

    std::atomic<int32_t> step{0};
    const std::atomic<int32_t> maxPixel{limit};
    bool pending = false;
    pixtrim::JobOutcome outcome;
    PrintingSink sink;
    pixtrim::DoCompress(job, pixtrim::JobCells{step, maxPixel, pending, &outcome}, sink);

    const std::string_view kind = kindText(outcome.kind);
    std::printf("outcome: %.*s %s -> %s\n", static_cast<int>(kind.size()), kind.data(),
                sizeText(outcome.sizeBefore).c_str(), sizeText(outcome.sizeAfter).c_str());
    std::fflush(stdout);
    const bool failed = outcome.kind == pixtrim::JobOutcome::Kind::Failed ||
                        outcome.kind == pixtrim::JobOutcome::Kind::Unreadable;
    return failed ? 1 : 0;
}

}  // namespace imgtool
