// Child process of the crash test: runs one job on FILE at RATE on its main
// thread. With STOP_AT it stops itself (SIGSTOP) right after writing that
// step, so the parent can look at the disk and kill it there.
//
// usage: pixtrim-crash-child FILE RATE [STOP_AT]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "recompress/compress_job.h"
#include "recompress/compress_job_probe.h"

namespace {

int32_t stopAt = -1;

void stopHere(int32_t step) {
    if (step == stopAt) std::raise(SIGSTOP);
}

class QuietSink : public pixtrim::JobReportSink {
public:
    void reportError(const std::string &message) override {
        std::fprintf(stderr, "error: %s\n", message.c_str());
    }
    void reportFinished(int32_t step) override { std::printf("finished %d\n", step); }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: pixtrim-crash-child FILE RATE [STOP_AT]\n", stderr);
        return 2;
    }
    if (argc == 4) {
        stopAt = std::atoi(argv[3]);
        pixtrim::setCompressStepProbe(stopHere);
    }
    std::atomic<int32_t> step{0};
    const std::atomic<int32_t> maxPixel{3840};
    bool pending = false;
    QuietSink sink;
    pixtrim::DoCompress(pixtrim::CompressJob{argv[1], std::atoi(argv[2]), false},
                        pixtrim::JobCells{step, maxPixel, pending}, sink);
    return 0;
}
