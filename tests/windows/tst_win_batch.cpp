// pixtrim-batch.exe as a Windows user starts it: names from the wide command
// line (umlauts, emoji, CJK, a path beyond 260 characters; a file and a
// folder each; a folder typed with its closing backslash), a name that does not exist, the help
// text of this system, the named mutex the setup looks for, and a job stopped by a closed console
// window or by signing out, each delivered the way the system delivers it; short runs side by
// side all end.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "image/wide_path.h"
#include "runner.h"
#include "synthetic_photo.h"
#include "win_files.h"

using namespace pixtrim;
using Bytes = std::vector<uint8_t>;

namespace {

// pixtrim-batch.exe beside this program (both in the build's bin folder).
std::wstring batchExe() {
    wchar_t self[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    path.erase(path.find_last_of(L'\\') + 1);
    return path + L"pixtrim-batch.exe";
}

// One argument as CommandLineToArgvW splits it back: in quotes, with the
// backslashes before a quote (or the closing one) doubled.
std::wstring quoted(const std::wstring &arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

std::string readText(const std::string &path) {
    const Bytes bytes = testsupport::readBytesFile(path);
    std::string text;
    for (const uint8_t b : bytes)
        if (b != '\r') text += static_cast<char>(b);
    return text;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The words after the program's name exactly as a user typed them.
struct TypedLine {
    std::wstring text;
};

// A started pixtrim-batch.exe, its output going to files in the case folder.
class Batch {
public:
    explicit Batch(const std::vector<std::string> &args) : Batch(TypedLine{lineOf(args)}) {}
    // `outputs` names the output files, for runs side by side in one case.
    explicit Batch(const TypedLine &typed, const std::string &outputs = "")
        : outPath_(wintest::joinPath(wintest::caseFolder(), outputs + "out.txt")),
          errPath_(wintest::joinPath(wintest::caseFolder(), outputs + "err.txt")) {
        if (::GetFileAttributesW(batchExe().c_str()) == INVALID_FILE_ATTRIBUTES)
            throw wintest::Skipped("no pixtrim-batch.exe beside the test");
        std::wstring line = quoted(batchExe()) + L" " + typed.text;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const auto output = [&](const std::string &path) {
            return ::CreateFileW(winpath::widen(path)->c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                 &inherit, CREATE_ALWAYS, 0, nullptr);
        };
        const HANDLE out = output(outPath_), err = output(errPath_);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = INVALID_HANDLE_VALUE;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION info{};
        const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                              CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
        ::CloseHandle(out);
        ::CloseHandle(err);
        WCHECK_MSG(started, "CreateProcessW failed");
        ::CloseHandle(info.hThread);
        process_ = info.hProcess;
    }
    ~Batch() {
        if (process_ == nullptr) return;
        if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_, 99);
        ::WaitForSingleObject(process_, 10000);
        ::CloseHandle(process_);
        // The program's console host may hold the output files a moment
        // longer; the case folder can only go once they have.
        for (const std::string &path : {outPath_, errPath_}) {
            const std::wstring wide = *winpath::widen(path);
            for (int i = 0; i < 100 && !::DeleteFileW(wide.c_str()) &&
                            ::GetLastError() != ERROR_FILE_NOT_FOUND;
                 ++i)
                ::Sleep(50);
        }
    }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    HANDLE process() const { return process_; }

    // The exit status once it has ended (within two minutes).
    DWORD wait() {
        WCHECK_MSG(::WaitForSingleObject(process_, 120000) == WAIT_OBJECT_0,
                   "pixtrim-batch.exe did not end");
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return code;
    }
    std::string out() const { return readText(outPath_); }
    std::string err() const { return readText(errPath_); }

private:
    static std::wstring lineOf(const std::vector<std::string> &args) {
        std::wstring line;
        for (const std::string &arg : args) line += L" " + quoted(*winpath::widen(arg));
        return line;
    }

    std::string outPath_;
    std::string errPath_;
    HANDLE process_ = nullptr;
};

// A JPEG at quality 95 of at least 65536 bytes: shrinks at rate 25.
const Bytes &photo() {
    static const Bytes bytes = encodeJpeg(testsupport::makePhotoLike(800, 600, 3), 95, false);
    return bytes;
}

// Makes every folder of `path` below the case folder.
void makeFolders(const std::string &path) {
    const std::string base = wintest::caseFolder();
    for (std::size_t at = path.find('\\', base.size() + 1); at != std::string::npos;
         at = path.find('\\', at + 1))
        wintest::makeFolder(path.substr(0, at));
    wintest::makeFolder(path);
}

struct NameRow {
    std::string name;
    std::string folder;  // below the case folder; may hold several levels
    std::string file;    // the photo in it
    bool nameTheFolder;  // else the file is named
};

// `unit` repeated to `length` characters, closed by "Ende" (no blank at
// the end of a name).
std::string repeatTo(const std::string &unit, std::size_t length) {
    std::string s;
    while (winpath::widen(s)->size() + winpath::widen(unit)->size() + 4 <= length) s += unit;
    return s + "Ende";
}

// Two levels of 130 characters: the photo's path passes 260 characters
// wherever the temporary folder is.
const std::string kLongFolder =
    repeatTo("Sehr langer Ordnername äöü ", 130) + "\\" + repeatTo("Noch ein langer Name ß ", 130);

const std::vector<NameRow> kNameRows = {
    {"umlauts/folder", "Fotos äöü", "Blätter.jpg", true},
    {"umlauts/file", "Fotos äöü", "Blätter.jpg", false},
    {"emoji/folder", "Urlaub \xF0\x9F\x8C\xB4", "Strand \xF0\x9F\x98\x80.jpg", true},
    {"emoji/file", "Urlaub \xF0\x9F\x8C\xB4", "Strand \xF0\x9F\x98\x80.jpg", false},
    {"cjk/folder", "写真 Фото", "桜の花.jpg", true},
    {"cjk/file", "写真 Фото", "桜の花.jpg", false},
    {"long path/folder", kLongFolder, "Bäume am Fluss.jpg", true},
    {"long path/file", kLongFolder, "Bäume am Fluss.jpg", false},
};

// Every name reaches the program as the shell passed it: the photo is
// found, recompressed and named in the log.
WTABLE(namesFromTheWideCommandLine, kNameRows, [](const NameRow &row) {
    const std::string folder = wintest::joinPath(wintest::caseFolder(), row.folder);
    makeFolders(folder);
    const std::string file = wintest::joinPath(folder, row.file);
    if (row.name.rfind("long path", 0) == 0) WCHECK(winpath::widen(file)->size() > 260);
    WCHECK(photo().size() >= 65536);
    testsupport::writeBytesFile(file, photo());

    Batch batch({row.nameTheFolder ? folder : file});
    const DWORD code = batch.wait();
    WCHECK_MSG(!contains(batch.err(), "pixtrim-batch:"), batch.err());
    WCOMPARE(code, DWORD{0});
    WCHECK_MSG(contains(batch.out(), row.file), batch.out());
    WCHECK_MSG(contains(batch.out(), "1 handed over, 1 replaced"), batch.out());
    WCHECK(testsupport::readBytesFile(file).size() < photo().size());
});

struct MissingRow {
    std::string name;
    std::vector<std::string> args;  // below the case folder, which holds "a.jpg"
    std::vector<std::string> missing;
    DWORD exitCode;
};

const std::vector<MissingRow> kMissingRows = {
    {"file", {"Fehlt äöü.jpg"}, {"Fehlt äöü.jpg"}, 2},
    {"folder", {"Ordner \xF0\x9F\x8C\xB4"}, {"Ordner \xF0\x9F\x8C\xB4"}, 2},
    {"beside a photo", {"写真\\x.jpg", "a.jpg"}, {"写真\\x.jpg"}, 0},
};

// A name that nothing bears is named as such on standard error.
WTABLE(nameThatDoesNotExist, kMissingRows, [](const MissingRow &row) {
    testsupport::writeBytesFile(wintest::joinPath(wintest::caseFolder(), "a.jpg"), photo());
    std::vector<std::string> args;
    for (const std::string &a : row.args)
        args.push_back(wintest::joinPath(wintest::caseFolder(), a));
    Batch batch(args);
    WCOMPARE(batch.wait(), row.exitCode);
    const std::string err = batch.err();
    for (const std::string &m : row.missing) {
        WCHECK_MSG(contains(err, "pixtrim-batch: does not exist: " +
                                     wintest::joinPath(wintest::caseFolder(), m) + "\n"),
                   err);
    }
    WCOMPARE(contains(err, "no file qualified"), row.exitCode == 2);
});

struct TypedRow {
    std::string name;
    std::string line;  // "F" stands for the folder "Fotos äöü" (one photo), "Z" for "Zweit" (one)
    std::string summary;
};

const std::vector<TypedRow> kTypedRows = {
    // The system's rule would read C:\...\Fotos äöü" and what follows.
    {"closing backslash", "\"F\\\"", "1 handed over, 1 replaced"},
    {"closing backslash, a name after", "\"F\\\" \"Z\"", "2 handed over, 2 replaced"},
    {"closing backslash, an option after", "\"F\\\" --dry-run", "1 handed over, 1 would be"},
    {"doubled closing backslash", "\"F\\\\\" \"Z\\\\\"", "2 handed over, 2 replaced"},
    {"closing backslash, a tab, a name", "\"F\\\"\t\"Z\"", "2 handed over, 2 replaced"},
    {"empty word", "\"\" \"F\"", "1 handed over, 1 replaced"},
};

// Names as users type them in a console, whatever the backslash before a
// closing quote: every word is the name meant.
WTABLE(typedNames, kTypedRows, [](const TypedRow &row) {
    const std::string folder = wintest::joinPath(wintest::caseFolder(), "Fotos äöü");
    const std::string second = wintest::joinPath(wintest::caseFolder(), "Zweit");
    wintest::makeFolder(folder);
    wintest::makeFolder(second);
    testsupport::writeBytesFile(wintest::joinPath(folder, "a.jpg"), photo());
    testsupport::writeBytesFile(wintest::joinPath(second, "b.jpg"), photo());
    std::string line;
    for (const char c : row.line) {
        if (c == 'F')
            line += folder;
        else if (c == 'Z')
            line += second;
        else
            line += c;
    }
    Batch batch(TypedLine{*winpath::widen(line)});
    const DWORD code = batch.wait();
    const std::string err = batch.err();
    WCHECK_MSG(!contains(err, "does not exist") && !contains(err, "no file qualified"), err);
    WCOMPARE(code, DWORD{0});
    WCHECK_MSG(contains(batch.out(), row.summary), batch.out());
    WCOMPARE(contains(err, "pixtrim-batch: empty name skipped"), row.name == "empty word");
});

// Runs that end as soon as they have begun, several side by side: each
// ends however far its other threads have come (the window that hears of
// the session's end may still be being made when the job is done). A thread
// the exit cut off inside the window system left its lock held, and the
// program waited for it forever while unloading.
WTEST(shortRunsEndSideBySide) {
    const std::string folder = wintest::joinPath(wintest::caseFolder(), "Fotos");
    wintest::makeFolder(folder);
    testsupport::writeBytesFile(wintest::joinPath(folder, "a.jpg"), photo());
    const TypedLine line{*winpath::widen("\"" + folder + "\\\" --dry-run")};
    constexpr int kRounds = 20;
    constexpr int kSideBySide = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Batch>> runs;
        for (int i = 0; i < kSideBySide; ++i)
            runs.push_back(std::make_unique<Batch>(line, std::to_string(i) + "-"));
        for (const std::unique_ptr<Batch> &run : runs) {
            WCOMPARE(run->wait(), DWORD{0});
            WCHECK_MSG(contains(run->out(), "1 handed over, 1 would be replaced"), run->out());
        }
    }
}

// The help tells what holds here: no manual page, signals or FIFOs; the
// console's events and their exit status.
WTEST(helpForWindows) {
    Batch batch({"--help"});
    WCOMPARE(batch.wait(), DWORD{0});
    const std::string text = batch.out();
    WCHECK_MSG(contains(text, "usage: pixtrim-batch"), text);
    for (const char *part : {"Ctrl-Break", "closing the console window", "143", "149"})
        WCHECK_MSG(contains(text, part), part);
    for (const char *part : {"pixtrim-batch(1)", "FIFO", "SIGTERM", "'head'", "signal N", "\\xFF"})
        WCHECK_MSG(!contains(text, part), part);
}

bool mutexExists(const wchar_t *name) {
    const HANDLE h = ::OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
    ::CloseHandle(h);
    return true;
}

// A job over many photos, stopped from outside once its first file is
// logged: the program holds the setup's mutex while it runs; the stop
// acts like Ctrl-C, the files in hand are finished (none is left half
// replaced, no temporary file stays), the log says "Abbruch", the summary
// and the report are written, and the exit status is 143.
void stoppedFromOutside(const std::function<void(Batch &)> &stop) {
    constexpr int kFiles = 96;
    const std::string folder = wintest::joinPath(wintest::caseFolder(), "Fotos");
    wintest::makeFolder(folder);
    const Bytes big = encodeJpeg(testsupport::makePhotoLike(2400, 1800, 7), 95, false);
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        names.push_back("Bild " + std::to_string(1000 + i) + ".jpg");
        testsupport::writeBytesFile(wintest::joinPath(folder, names.back()), big);
    }
    const std::string report = wintest::joinPath(wintest::caseFolder(), "bericht.json");
    WCHECK(!mutexExists(L"Local\\Velmora.Pixtrim.Running"));

    Batch batch({"--report", report, folder});
    // Until the first file is logged.
    for (int i = 0; i < 600 && batch.out().empty(); ++i) ::Sleep(50);
    WCHECK_MSG(!batch.out().empty(), batch.err());
    WCHECK(mutexExists(L"Local\\Velmora.Pixtrim.Running"));
    WCHECK(mutexExists(L"Global\\Velmora.Pixtrim.Running"));

    stop(batch);
    const DWORD code = batch.wait();
    const std::string out = batch.out();
    WCOMPARE(code, DWORD{143});
    WCHECK_MSG(contains(out, "Abbruch\n"), out);
    WCHECK_MSG(contains(out, " handed over, "), out);
    WCHECK(!mutexExists(L"Local\\Velmora.Pixtrim.Running"));

    // Stopped early: not every file was handed over.
    const std::size_t at = out.rfind('\n', out.size() - 2);
    const int handedOver = std::stoi(out.substr(at == std::string::npos ? 0 : at + 1));
    WCHECK_MSG(handedOver < kFiles, out);
    const std::string json = readText(report);
    WCHECK_MSG(contains(json, "\"totals\""), json);
    WCHECK_MSG(contains(json, "\"files\": " + std::to_string(handedOver)), json);

    // Every photo is the original or its complete replacement.
    WCOMPARE(wintest::listNames(folder), names);
    int replaced = 0;
    for (const std::string &name : names) {
        const Bytes now = testsupport::readBytesFile(wintest::joinPath(folder, name));
        if (now == big) continue;
        ++replaced;
        WCHECK_MSG(decodeJpeg(now).raster.width == 2400, name);
    }
    WCHECK(replaced > 0 && replaced <= handedOver);
}

// Closing the console window: the system starts a thread in the program at
// CtrlRoutine with CTRL_CLOSE_EVENT, as done here.
WTEST(consoleClosedDuringJob) {
    stoppedFromOutside([](Batch &batch) {
        const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void *>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
        WCHECK(routine != nullptr);
        const HANDLE thread = ::CreateRemoteThread(
            batch.process(), nullptr, 0, routine,
            reinterpret_cast<void *>(static_cast<DWORD_PTR>(CTRL_CLOSE_EVENT)), 0, nullptr);
        WCHECK(thread != nullptr);
        ::CloseHandle(thread);
    });
}

// The program's top-level windows, by class.
struct WindowSearch {
    DWORD process;
    const wchar_t *windowClass;
    HWND found;
};
BOOL CALLBACK MatchWindow(HWND window, LPARAM search) {
    auto *s = reinterpret_cast<WindowSearch *>(search);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    if (process != s->process || std::wstring(name) != s->windowClass) return TRUE;
    s->found = window;
    return FALSE;
}

// Whether this program can make a window: wine needs a display for it.
bool WindowsPossible() {
    const HWND w = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                     nullptr, nullptr);
    if (w == nullptr) return false;
    ::DestroyWindow(w);
    return true;
}

// Signing out: a program that loads user32.dll is asked through its
// top-level windows (WM_QUERYENDSESSION, then WM_ENDSESSION), as here.
WTEST(signOutDuringJob) {
    if (!WindowsPossible()) throw wintest::Skipped("no desktop to make windows on (DISPLAY)");
    stoppedFromOutside([](Batch &batch) {
        WindowSearch search{::GetProcessId(batch.process()), L"Velmora.PixtrimBatch.SessionEnd",
                            nullptr};
        for (int i = 0; i < 100 && search.found == nullptr; ++i) {
            ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
            if (search.found == nullptr) ::Sleep(50);
        }
        WCHECK(search.found != nullptr);
        DWORD_PTR answer = 0;
        WCHECK(::SendMessageTimeoutW(search.found, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                     SMTO_ABORTIFHUNG, 5000, &answer) != 0);
        WCOMPARE(answer, DWORD_PTR{TRUE});
        WCHECK(::SendNotifyMessageW(search.found, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
    });
}

}  // namespace
