/*
 * Turns the outcome of each job into one result and adds it to the running totals. Between
 * handedOver and finished, a slot per worker keeps the file's path and its last error report;
 * finished empties the slot, and the error can decide how an unchanged file is classed. Files
 * given up skip the slots and go straight to the totals. Calls with a worker number out of range
 * change nothing.
 */
#include "job/outcome_tally.h"

#include <algorithm>
#include <utility>

#include "job/native_name.h"
#include "recompress/file_ops.h"

namespace pixtrim {

FileResult ClassifyFile(const JobOutcome &outcome, bool errorReported) {
    switch (outcome.kind) {
        case JobOutcome::Kind::Replaced:
            return FileResult::Replaced;
        case JobOutcome::Kind::Kept:
            return outcome.ownOutput ? FileResult::AlreadyDone : FileResult::Kept;
        case JobOutcome::Kind::Unreadable:
            return FileResult::Unreadable;
        case JobOutcome::Kind::Failed:
            return FileResult::Failed;
        case JobOutcome::Kind::Unchanged:
            // Left as it was on purpose (a picture with transparency): its
            // reason is reported, and nothing is wrong with it.
            if (outcome.leftUnchanged) return FileResult::Unchanged;
            // Left alone with a reason given, or no outcome at all (the
            // worker is gone): the user has to look at it.
            if (errorReported || outcome.sizeBefore == JobOutcome::kNoFile) {
                return FileResult::Failed;
            }
            return FileResult::Unchanged;
    }
    // Reached only when kind holds none of the listed values; such a file counts as failed.
    return FileResult::Failed;
}

JobOutcome GivenUpOutcome(const QString &path) {
    JobOutcome outcome;
    outcome.kind = JobOutcome::Kind::Failed;
    // Equal sizes before and after mean the file adds no saving to the totals. If the lookup finds
    // nothing, both sizes keep JobOutcome's defaults.
    if (const auto info = fileops::lookupFile(NativeFromName(path))) {
        outcome.sizeBefore = info->size;
        outcome.sizeAfter = info->size;
    }
    return outcome;
}

void OutcomeTally::reset() {
    pending_ = {};
    totals_ = {};
}

void OutcomeTally::handedOver(int32_t worker, const QString &path) {
    if (worker < 0 || worker >= kWorkerCount) return;
    // Replaces the whole slot, so an error left from the worker's previous file cannot affect this
    // one.
    pending_[static_cast<size_t>(worker)] = Pending{false, QString(), path};
}

QString OutcomeTally::held(int32_t worker) const {
    if (worker < 0 || worker >= kWorkerCount) return {};
    return pending_[static_cast<size_t>(worker)].path;
}

void OutcomeTally::forget(int32_t worker) {
    if (worker < 0 || worker >= kWorkerCount) return;
    pending_[static_cast<size_t>(worker)] = Pending{};
}

void OutcomeTally::errorReported(int32_t worker, const QString &message) {
    if (worker < 0 || worker >= kWorkerCount) return;
    Pending &p = pending_[static_cast<size_t>(worker)];
    p.error = true;
    // A second report overwrites the first text.
    p.message = message;
}

// The job reports what became of the file; a source that was not there
// counts with 0 bytes.
std::optional<OutcomeTally::Counted> OutcomeTally::finished(int32_t worker, const QString &path,
                                                            const JobOutcome &outcome) {
    if (worker < 0 || worker >= kWorkerCount || path.isEmpty()) return std::nullopt;
    // An empty path has returned by now with the slot untouched. The path is not compared with the
    // slot's, so a second call for the same file would count it again.
    const Pending p = std::exchange(pending_[static_cast<size_t>(worker)], Pending{});
    const FileResult result = ClassifyFile(outcome, p.error);
    count(result, outcome);
    return Counted{result, p.error, p.message};
}

// The worker's slot is not cleared here; until forget or another call resets it, held still
// returns the path.
void OutcomeTally::givenUp(const JobOutcome &outcome) { count(FileResult::Failed, outcome); }

void OutcomeTally::count(FileResult result, const JobOutcome &outcome) {
    // Raised together with exactly one result counter below, so those six add up to handedOver.
    ++totals_.handedOver;
    // A negative size adds 0 instead of lowering the sum: 10000 before and 4000 after add just
    // those numbers, while -1 adds nothing.
    totals_.bytesBefore += std::max<int64_t>(outcome.sizeBefore, 0);
    totals_.bytesAfter += std::max<int64_t>(outcome.sizeAfter, 0);
    switch (result) {
        case FileResult::Replaced:
            ++totals_.replaced;
            break;
        case FileResult::Kept:
            ++totals_.kept;
            break;
        case FileResult::AlreadyDone:
            ++totals_.alreadyDone;
            break;
        case FileResult::Unchanged:
            ++totals_.unchanged;
            break;
        case FileResult::Unreadable:
            ++totals_.unreadable;
            break;
        case FileResult::Failed:
            ++totals_.failed;
            break;
    }
}

}  // namespace pixtrim
