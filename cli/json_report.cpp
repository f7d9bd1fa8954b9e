/*
 * Builds the JSON report of a run and puts it on disk. ReportEntries copies the host's records
 * into plain ReportEntry values, ReportJson turns these and the totals into text, and
 * WriteReportFile stores the finished bytes under the report's name. The JSON is put together by
 * hand from small helpers, so each text taken from a run must pass through Quoted. The steps share
 * no state, and entries keep their order from the records to the file.
 */
#include "json_report.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "image/image_error.h"
#include "job/native_name.h"
#include "recompress/file_ops.h"

namespace pixtrim::batch {

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the
// rest as UTF-8.
QByteArray Quoted(const QString &text) {
    // Working byte by byte is enough: in UTF-8 each byte of a multi-byte character is 0x80 or
    // above, so none can be mistaken for a quote, a backslash or a control character.
    QByteArray out("\"");
    for (const char c : text.toUtf8()) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the test for
        // control characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += QStringLiteral("\\u%1").arg(byte, 4, 16, QLatin1Char('0')).toLatin1();
        } else {
            out += c;
        }
    }
    return out + '"';
}

// The cast selects one overload of number() whichever type int64_t is on the platform.
QByteArray Number(int64_t n) { return QByteArray::number(static_cast<qlonglong>(n)); }

QByteArray Bool(bool b) { return b ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); }

// The separator goes before each item but the first, so an empty list gives "[]".
QByteArray List(const std::vector<QString> &items) {
    QByteArray out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += Quoted(items[i]);
    }
    return out + ']';
}

// The presence of newSize decides three fields at once: without it new_size, new_width and
// new_height are all null, whatever newWidth and newHeight hold.
QByteArray Entry(const ReportEntry &e) {
    const bool encoded = e.newSize.has_value();
    return "{\"path\": " + Quoted(e.path) + ", \"outcome\": " + Quoted(OutcomeWord(e.result)) +
           ", \"reason\": " + (e.reason ? Quoted(*e.reason) : QByteArrayLiteral("null")) +
           ", \"old_size\": " + Number(e.oldSize) +
           ", \"new_size\": " + (encoded ? Number(*e.newSize) : QByteArrayLiteral("null")) +
           ", \"width\": " + Number(e.width) + ", \"height\": " + Number(e.height) +
           ", \"new_width\": " + (encoded ? Number(e.newWidth) : QByteArrayLiteral("null")) +
           ", \"new_height\": " + (encoded ? Number(e.newHeight) : QByteArrayLiteral("null")) +
           ", \"halved\": " + Bool(e.halved) + ", \"dropped\": " + List(e.dropped) + "}";
}

}  // namespace

std::vector<ReportEntry> ReportEntries(const BatchHost &host) {
    std::vector<ReportEntry> entries;
    entries.reserve(host.records().size());
    for (const BatchHost::FileRecord &r : host.records()) {
        const JobOutcome &o = r.outcome;
        ReportEntry e;
        e.path = r.path;
        e.result = r.result;
        e.reason = r.reason;
        // A negative sizeBefore is reported as 0.
        e.oldSize = std::max<int64_t>(o.sizeBefore, 0);
        // kNoFile is a marker, not a size: newSize stays empty for it, and the entry shows null
        // instead of a false number.
        if (o.newSize != JobOutcome::kNoFile) e.newSize = o.newSize;
        e.width = o.width;
        e.height = o.height;
        e.newWidth = o.newWidth;
        e.newHeight = o.newHeight;
        e.halved = o.halved;
        for (const std::string &what : o.dropped) e.dropped.push_back(QString::fromStdString(what));
        entries.push_back(std::move(e));
    }
    return entries;
}

QString OutcomeWord(FileResult result) {
    switch (result) {
        case FileResult::Replaced:
            return QStringLiteral("replaced");
        case FileResult::Kept:
            return QStringLiteral("kept");
        case FileResult::AlreadyDone:
            return QStringLiteral("already done");
        case FileResult::Unchanged:
            return QStringLiteral("unchanged");
        case FileResult::Unreadable:
            return QStringLiteral("not readable");
        case FileResult::Failed:
            return QStringLiteral("failed");
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so
    // compilers can warn when a new one is not handled.
    return QStringLiteral("failed");
}

// The totals are taken from t as they are, not added up from files. Their outcome keys repeat the
// words of OutcomeWord, so a change to one needs the same change to the other.
QByteArray ReportJson(bool dryRun, const std::vector<ReportEntry> &files, const BatchTotals &t) {
    QByteArray out = "{\"dry_run\": " + Bool(dryRun) + ",\n\"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The line break comes before each entry, with a comma from the second on, so no comma
        // trails the last one.
        out += (i == 0 ? "\n" : ",\n") + Entry(files[i]);
    }
    out += "],\n\"totals\": {\"files\": " + Number(t.handedOver) +
           ", \"replaced\": " + Number(t.replaced) + ", \"kept\": " + Number(t.kept) +
           ", \"already done\": " + Number(t.alreadyDone) +
           ", \"unchanged\": " + Number(t.unchanged) +
           ", \"not readable\": " + Number(t.unreadable) + ", \"failed\": " + Number(t.failed) +
           ", \"folders not readable\": " + Number(t.foldersNotReadable) +
           ", \"bytes_before\": " + Number(t.bytesBefore) +
           ", \"bytes_after\": " + Number(t.bytesAfter) + "}}\n";
    return out;
}

QString WriteReportFile(const QString &path, const QByteArray &json) {
    // A link named `path` is written through: the report lands where it leads.
    const std::string target = fileops::resolveFileLink(NativeFromName(path));
    // A temporary beside the report, created anew (never one already there).
    std::string temp;
    // Optional because opening can throw: a failed emplace leaves it empty, which keeps the loop
    // going.
    std::optional<fileops::WritableFile> file;
    // The names tried end in the process id and the attempt, such as ".tmp1234_0", then
    // ".tmp1234_1". Being built from target, they lie in its folder, which keeps the later rename
    // within one directory.
    for (int attempt = 0; !file && attempt < 100; ++attempt) {
        temp = target + ".tmp" + std::to_string(QCoreApplication::applicationPid()) + "_" +
               std::to_string(attempt);
        try {
            file.emplace(temp);
        } catch (const ImageError &e) {
            // Only a name someone else holds is worth another attempt.
            if (!fileops::lookupEntry(temp)) return QString::fromStdString(e.what());
        }
    }
    // All hundred names were taken, so the reason given is that the file exists.
    if (!file) return QString::fromStdString(fileops::systemMessage(EEXIST));
    // The bytes reach the disk before the name does: after a crash the
    // report is the old one or the whole new one.
    try {
        file->write(std::span(reinterpret_cast<const uint8_t *>(json.constData()),
                              static_cast<std::size_t>(json.size())));
        file->flush();
        file->close();
    } catch (const ImageError &e) {
        // The file is let go before its name is removed, as Windows may refuse to delete a file
        // that is still open.
        file.reset();
        fileops::removeFile(temp);
        return QString::fromStdString(e.what());
    }
    // This step reports failure by a returned error number, not by an exception, so it needs its
    // own removal of the temporary.
    if (const int error = fileops::renameReplacing(temp, target); error != 0) {
        fileops::removeFile(temp);
        return QString::fromStdString(fileops::systemMessage(error));
    }
    // The rename itself made durable; a folder that cannot be synced leaves
    // the report written all the same.
    fileops::syncParentDirectory(target);
    return QString();
}

}  // namespace pixtrim::batch
