#pragma once
// A plain test runner for the Windows test programs, which have no Qt.
// Cases register themselves (one per function, or one per row of a table);
// a failed check ends its case. The program prints one line per case and
// closes with "N passed, N failed, N skipped"; its exit status is 0 only when all passed.
//
// usage: PROGRAM [SUBSTRING]   runs the cases whose name contains SUBSTRING

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace wintest {

class CheckFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends a case that cannot run here; it counts as skipped.
class Skipped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Case {
    std::string name;
    std::function<void()> run;
};

std::vector<Case> &registry();

struct Register {
    Register(std::string name, std::function<void()> run) {
        registry().push_back({std::move(name), std::move(run)});
    }
    // One case per row; every row type has a `name`.
    template <class Row, class Fn>
    Register(const std::string &prefix, const std::vector<Row> &rows, Fn fn) {
        for (const Row &row : rows)
            registry().push_back({prefix + "/" + row.name, [row, fn] { fn(row); }});
    }
};

// The folder the running case may use; empty before the first case.
const std::string &caseFolder();

[[noreturn]] void fail(const std::string &what, const char *file, int line);

// How a compared value is printed: operator<< (found by argument-dependent
// lookup in the value's namespace), lists element by element.
template <class T>
std::string show(const T &value) {
    std::ostringstream s;
    s << value;
    return s.str();
}
std::string show(const std::vector<std::string> &list);

template <class A, class B>
void compare(const A &actual, const B &expected, const char *text, const char *file, int line) {
    if (actual == expected) return;
    std::ostringstream s;
    s << text << "\n    actual:   " << show(actual) << "\n    expected: " << show(expected);
    fail(s.str(), file, line);
}

}  // namespace wintest

#define WT_JOIN2(a, b) a##b
#define WT_JOIN(a, b) WT_JOIN2(a, b)
#define WTEST(name)                                                                  \
    static void name();                                                              \
    static const ::wintest::Register WT_JOIN(registered_, name)(#name, name);        \
    static void name()
#define WTABLE(name, rows, fn) static const ::wintest::Register WT_JOIN(registered_, name)(#name, rows, fn)
#define WCHECK(cond) \
    ((cond) ? void() : ::wintest::fail("check failed: " #cond, __FILE__, __LINE__))
#define WCHECK_MSG(cond, message) \
    ((cond) ? void() : ::wintest::fail(std::string("check failed: " #cond " -- ") + (message), __FILE__, __LINE__))
#define WCOMPARE(actual, expected) \
    ::wintest::compare((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)
