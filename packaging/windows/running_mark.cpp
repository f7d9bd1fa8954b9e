// Linked into pixtrim.exe and pixtrim-batch.exe: from start to exit the
// program holds the named mutexes the setup and the uninstaller look for
// (packaging/windows/installer/pixtrim.nsi), so they never replace or
// remove an installation whose program is running. A lock on the program's
// file would tell the same on Windows, but wine lets such a file be opened
// for writing; a named object exists the same way on both.
//
// Two names, one per reach. "Local\" is this session's: a per-user
// installation (in the user's own profile) is looked for there, so another
// user's Pixtrim in another session never keeps it from being updated.
// "Global\" is seen from every session: an installation for all users is
// looked for there, since anyone may be running it. Either may be
// refused (a policy, a name already taken by an object of another kind);
// the program runs all the same.
//
// The handles are never closed: the system closes them when the process
// has ended, after its last file was written.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

[[maybe_unused]] const HANDLE g_sessionMark =
    CreateMutexW(nullptr, FALSE, L"Local\\Velmora.Pixtrim.Running");
[[maybe_unused]] const HANDLE g_globalMark =
    CreateMutexW(nullptr, FALSE, L"Global\\Velmora.Pixtrim.Running");

}  // namespace
