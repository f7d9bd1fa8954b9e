#pragma once
// Building a job's file list and base folder: folder scans, named items
// (drops and command-line arguments) and the base folder derived from the
// list. Plain functions over paths; the window's methods of the same names
// call them and own the list and the base folder. Runs on one thread.
// Paths are job paths (native_name.h): a name that is not UTF-8 is collected
// under its exact bytes.

#include <deque>
#include <vector>

#include <QString>
#include <QStringList>

namespace pixtrim {

using FileList = std::deque<QString>;  // consumed at the head by the dispatcher

// A folder a scan could not read or enter, and the system's reason.
struct FolderProblem {
    QString folder;  // job path
    QString reason;
};
using FolderProblems = std::vector<FolderProblem>;

struct CollectSwitches {
    bool withSubDir = false;  // chkWithSubDir
    bool withBmp = false;     // chkBMP
    bool withPng = false;     // chkPNG
};

// Appends the files of the one folder `dir` (ending with a separator) whose
// extension is "." + ext (ASCII case ignored) and whose size is > 65536.
void AddFiles(FileList &list, const QString &dir, const QString &ext);

// JPEG, then BMP, then PNG files of `dir`, then (with withSubDir) its
// non-hidden sub-folders depth first. Each group is in name order. Links to
// folders are entered like folders, but no folder (by its canonical path) is
// entered twice in one call, so link loops end. The "Fertig." status after a
// scan is the caller's to show.
// Folders that could not be read or entered are added to `problems` when
// one is given.
void ScanDir(FileList &list, const QString &dir, const CollectSwitches &switches,
             FolderProblems *problems = nullptr);

// Drops and command-line names: baseDir is reset, then each name is taken as
// a qualifying file (>= 65536 bytes) or scanned as a folder. A name is used as
// given when anything bears it; otherwise without the blanks and control
// characters at its ends (a name like "x.jpg " never reaches "x.jpg").
void AddNamedItems(FileList &list, QString &baseDir, const QStringList &names,
                   const CollectSwitches &switches, FolderProblems *problems = nullptr);

// A name given that AddNamedItems skips because nothing is there to take.
struct MissingName {
    QString name;  // as given
    // Why the system could not look it up (its text); "" when nothing bears
    // the name, neither as given nor without the blanks and control
    // characters at its ends.
    QString problem;
};

// The names among `names` that bear nothing or cannot be looked up, in the
// order given; an empty name, or one of blanks only, among them too.
std::vector<MissingName> MissingNames(const QStringList &names);

// Fixes baseDir from a non-empty list.
void DeriveBaseDir(const FileList &list, QString &baseDir);

// ".<sep>" + the path of `path` relative to `baseDir` (the log's display name),
// in readable form (ReadableName): "./bad\xFF.jpg".
QString DisplayName(const QString &baseDir, const QString &path);

}  // namespace pixtrim
