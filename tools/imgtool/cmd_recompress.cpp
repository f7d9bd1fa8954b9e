// recompress FILE RATE [--halve] [--limit N]: one job on the calling thread,
// as worker 0 would run it. Reports are printed in the log's forms
// ("E0: message", "E0 EC: step" for a step other than 25), then one line
// "outcome: replaced|kept|unchanged|failed BEFORE -> AFTER" with the sizes in
// bytes of the file holding the image before and after ("-" for none).
// Exit status 1 when the outcome is "failed".

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "commands.h"
#include "image/compress_job.h"
#include "image/compress_job_probe.h"
#include "image/file_ops.h"

namespace imgtool {
namespace {

// The steps the job wrote, one bit each; they tell the outcome.
std::atomic<uint32_t> stepsSeen{0};

void noteStep(int32_t step) {
    if (step >= 0 && step < 32) stepsSeen.fetch_or(1u << step);
}

bool seen(int32_t step) { return (stepsSeen.load() >> step & 1u) != 0; }

class PrintingSink : public pixtrim::JobReportSink {
public:
    explicit PrintingSink(const std::atomic<int32_t> &step) : step_(step) {}
    void reportError(const std::string &message) override {
        if (step_.load() >= 16) decisionFailed = true;
        std::printf("E0: %s\n", message.c_str());
    }
    void reportFinished(int32_t step) override {
        if (step != 25) std::printf("E0 EC: %d\n", step);
    }
    bool decisionFailed = false;

private:
    const std::atomic<int32_t> &step_;
};

std::string replacementNameOf(const std::string &path) {
    const std::size_t dot = path.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && dot >= pixtrim::fileops::fileNameStart(path);
    return (hasExtension ? path.substr(0, dot) : path) + ".jpg";
}

std::string sizeText(const std::optional<pixtrim::fileops::FileInfo> &info) {
    return info ? std::to_string(info->size) : std::string("-");
}

}  // namespace

int runRecompress(Args args) {
    requireArgCount(args, 2, 5);
    pixtrim::CompressJob job;
    job.fileName = args[0];
    job.rate = static_cast<int32_t>(parseWholeNumber(args[1], 0, 100, "RATE"));
    int32_t limit = 3840;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--halve") {
            job.makeSmall = true;
        } else if (args[i] == "--limit" && i + 1 < args.size()) {
            limit = static_cast<int32_t>(parseWholeNumber(args[++i], 1, INT32_MAX, "--limit"));
        } else {
            throw UsageError("Unknown option: " + args[i]);
        }
    }

    const auto before = pixtrim::fileops::lookupFile(job.fileName);
    std::atomic<int32_t> step{0};
    const std::atomic<int32_t> maxPixel{limit};
    bool pending = false;
    PrintingSink sink(step);
    stepsSeen.store(0);
    pixtrim::setCompressStepProbe(noteStep);
    pixtrim::DoCompress(job, pixtrim::JobCells{step, maxPixel, pending}, sink);
    pixtrim::setCompressStepProbe(nullptr);

    // 21: replaced; 22 without a failure report: kept; 24: the output phase
    // failed; a failure reported in the decision phase, or a source gone
    // before it (15 without 16), failed; anything else wrote nothing.
    std::string_view outcome = "unchanged";
    if (seen(21)) {
        outcome = "replaced";
    } else if (seen(24) || sink.decisionFailed || (seen(15) && !seen(16))) {
        outcome = "failed";
    } else if (seen(22)) {
        outcome = "kept";
    }
    const auto after =
        pixtrim::fileops::lookupFile(seen(21) ? replacementNameOf(job.fileName) : job.fileName);
    std::printf("outcome: %.*s %s -> %s\n", static_cast<int>(outcome.size()), outcome.data(),
                sizeText(before).c_str(), sizeText(after).c_str());
    std::fflush(stdout);
    return outcome == "failed" ? 1 : 0;
}

}  // namespace imgtool
