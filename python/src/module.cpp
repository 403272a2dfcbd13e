// tovra._core: the library's data-set layer for Python.
//
// The reading, the validation, the texts for people and the writing are the
// data-set layer's (src/dataset), the same code as the tool's: nothing is
// shown to the user and nothing goes to standard error; every outcome goes
// back to the Python layer (tovra/*.py) as a value, which turns it into a
// result or an exception. Files are read and written with the GIL
// released; a read that a signal interrupts returns to Python, which raises
// the signal's exception (KeyboardInterrupt for Ctrl-C).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#if !defined(_WIN32)
#include <signal.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dataset/apply.h"
#include "dataset/check.h"
#include "dataset/codepage.h"
#include "dataset/names.h"
#include "dataset/real_text.h"
#include "dataset/record.h"
#include "dataset/show.h"
#include "dataset/validate.h"
#include "tovra.h"

namespace py = pybind11;

namespace {

using tovra::Loaded;
using tovra::LoadResult;

constexpr int kTexts = 1 + TOVRA_CFELD_COUNT;  // KTEIL, then the CFELD slots
constexpr int kReals = TOVRA_DFELD_COUNT + TOVRA_PFELD_COUNT;

// How a read ended, as the Python layer sees it.
enum Status : std::int8_t { kRead = 0, kStopped = 1, kCannotOpen = 2, kReadError = 3 };

Status StatusOf(const LoadResult &r) {
    switch (r.outcome.end) {
        case tovra::ReadEnd::EndLine:
        case tovra::ReadEnd::EndOfFile: return kRead;
        case tovra::ReadEnd::Limit: return kStopped;
        case tovra::ReadEnd::CannotOpen: return kCannotOpen;
        case tovra::ReadEnd::ReadError: break;
    }
    return kReadError;
}

PyObject *NewRef(PyObject *o) {
    Py_INCREF(o);
    return o;
}

// A path for the core: the file system's bytes, without a NUL inside.
void CheckPath(const std::string &path) {
    if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte in a path");
}

// --- Reads that a signal may interrupt ------------------------------------

// The thread that reads takes the GIL when a signal interrupts it and lets
// the interpreter run the signal's handler; an exception from it (Ctrl-C)
// gives the read up and stays set for the caller.
bool CheckSignals() {
    py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0;
}

// The interrupt check of the calling thread for as long as it lives; the
// one before is set again after (a signal handler may read too).
class InterruptCheckSet {
public:
    InterruptCheckSet() : before_(tovra::SetReadInterruptCheck(&CheckSignals)) {}
    ~InterruptCheckSet() { tovra::SetReadInterruptCheck(before_); }
    InterruptCheckSet(const InterruptCheckSet &) = delete;
    InterruptCheckSet &operator=(const InterruptCheckSet &) = delete;

private:
    tovra::ReadInterruptCheck before_;
};

// Whether an exception is set, asked without the GIL.
bool PyErrOccurredWithGil() {
    py::gil_scoped_acquire gil;
    return PyErr_Occurred() != nullptr;
}

// Reads with the GIL released and CheckSignals as the interrupt check;
// raises the exception a signal's handler set.
template <typename Fn>
void ReadInterruptibly(Fn read) {
    {
        py::gil_scoped_release release;
        InterruptCheckSet check;
        read();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
}

// Worker threads start with every signal blocked, so that a signal goes
// to the thread that can hand it to the interpreter.
class SignalsBlocked {
public:
    SignalsBlocked() {
#if !defined(_WIN32)
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved_);
#endif
    }
    ~SignalsBlocked() {
#if !defined(_WIN32)
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
#endif
    }
    SignalsBlocked(const SignalsBlocked &) = delete;
    SignalsBlocked &operator=(const SignalsBlocked &) = delete;

private:
#if !defined(_WIN32)
    sigset_t saved_;
#endif
};

// --- One file ----------------------------------------------------------------

py::bytes Bytes(const std::string &s) { return py::bytes(s); }

// Reads `path` (with `isBytes`, the bytes of a data file in it) and looks
// at a file as it is (tovra::LoadAndLook): what a host reads otherwise than
// the file says goes to `misreads`.
LoadResult LoadLooking(const std::string &path, bool isBytes, Loaded &d, std::vector<tovra::Finding> &misreads,
                       const tovra::CodePage *cp = nullptr) {
    if (!isBytes) CheckPath(path);
    LoadResult r;
    ReadInterruptibly([&] {
        r = isBytes ? tovra::LoadBytesAndLook(path, d, misreads, cp) : tovra::LoadAndLook(path.c_str(), d, misreads, cp);
    });
    return r;
}

py::list MisreadList(const std::vector<tovra::Finding> &misreads) {
    py::list out;
    for (const tovra::Finding &f : misreads) out.append(py::make_tuple(f.line, f.message, f.damaged));
    return out;
}

// One file, by name: status, errno, stop_line, stop_section, kk, max_anz,
// data_file, head (the head text, or None), ifeld, dfeld, cfeld, pfeld
// (each list as long as the file filled it, texts as bytes), lines (of
// the head text and the texts), misreads as (line, message, damaged).
// With `isBytes`, `path` holds the bytes of a data file instead.
py::dict ReadFile(const std::string &path, bool isBytes) {
    auto d = std::make_unique<Loaded>();
    std::vector<tovra::Finding> misreads;
    LoadResult r = LoadLooking(path, isBytes, *d, misreads);
    tovra::Record record = tovra::ToRecord(*d);
    py::list cfeld, lines;
    for (const std::string &t : record.cfeld) cfeld.append(Bytes(t));
    lines.append(d->line[tovra::kKteil][0]);
    for (int i = 0; i < TOVRA_CFELD_COUNT; ++i) lines.append(d->line[tovra::kCfeld][i]);
    py::object head = d->filled[tovra::kKteil] > 0 ? py::object(Bytes(record.head)) : py::object(py::none());
    py::dict result;
    result["status"] = static_cast<int>(StatusOf(r));
    result["errno"] = r.error;
    result["stop_line"] = r.limitLine;
    result["stop_section"] = r.limitSection;
    result["kk"] = r.outcome.kk;
    result["max_anz"] = r.outcome.maxAnz;
    result["data_file"] = r.dataFile;
    result["head"] = head;
    result["ifeld"] = record.ifeld;
    result["dfeld"] = record.dfeld;
    result["cfeld"] = cfeld;
    result["pfeld"] = record.pfeld;
    result["lines"] = lines;
    result["misreads"] = MisreadList(misreads);
    return result;
}

const tovra::CodePage &CodePageNamed(const std::string &name) {
    const tovra::CodePage *cp = tovra::FindCodePage(name);
    if (cp == nullptr) throw py::value_error("unknown code page " + name);
    return *cp;
}

// What `tovra show` shows of one file, by name: status, errno, kk,
// max_anz, why (None for a file taken whole), text (None for one that
// could not be read), misreads (what check finds a host reads otherwise,
// as (line, message, damaged)).
py::dict Show(const std::string &path, bool isBytes, const std::string &codePage, bool codePageGiven) {
    const tovra::CodePage &cp = CodePageNamed(codePage);
    auto d = std::make_unique<Loaded>();
    std::vector<tovra::Finding> misreads;
    LoadResult r = LoadLooking(path, isBytes, *d, misreads, codePageGiven ? &cp : nullptr);
    Status status = StatusOf(r);
    py::object why = r.Whole() ? py::object(py::none()) : py::object(py::str(r.Why()));
    py::object text = status >= kCannotOpen ? py::object(py::none()) : py::object(py::str(tovra::ShowText(*d, cp)));
    py::dict result;
    result["status"] = static_cast<int>(status);
    result["errno"] = r.error;
    result["kk"] = r.outcome.kk;
    result["max_anz"] = r.outcome.maxAnz;
    result["why"] = why;
    result["text"] = text;
    result["misreads"] = MisreadList(misreads);
    return result;
}

// --- Many files ------------------------------------------------------------

// A text decoded through a table of 256 code points (-1: no character).
// Returns nullptr with `bad` set to the first byte without a character.
PyObject *Decode(const std::vector<long> &table, const char *text, std::size_t n, std::size_t &bad) {
    Py_UCS4 chars[tovra::kSlotSize];
    for (std::size_t i = 0; i < n; ++i) {
        long u = table[static_cast<unsigned char>(text[i])];
        if (u < 0) {
            bad = i;
            return nullptr;
        }
        chars[i] = static_cast<Py_UCS4>(u);
    }
    return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, chars, static_cast<Py_ssize_t>(n));
}

// The rows of many files as the threads fill them. Shared by the call and
// its threads: a thread that Ctrl-C leaves behind (blocked on a FIFO that
// nobody writes) writes into memory that stays valid after the call.
struct ManyRows {
    ManyRows(const std::vector<std::string> &p, bool host)
        : paths(p), hostView(host), n(p.size()), status(n), dataFile(n), error(n), kk(n), maxAnz(n), stopSection(n),
          filled(n * tovra::kSectionCount), stopLine(n), ints(n * TOVRA_IFELD_COUNT), reals(n * kReals),
          texts(n * kTexts * tovra::kSlotSize), textLines(n * kTexts), versions(n * kVersion), misreads(n) {}

    const std::vector<std::string> paths;
    const bool hostView;
    const std::size_t n;
    std::vector<std::int8_t> status;
    std::vector<char> dataFile;  // (not vector<bool>: threads write neighbouring rows)
    std::vector<std::int32_t> error, kk, maxAnz, stopSection, filled;
    std::vector<std::int64_t> stopLine, ints;
    std::vector<double> reals;
    std::vector<char> texts;  // bytes, decoded with the GIL held afterwards
    std::vector<long> textLines;
    static constexpr std::size_t kVersion = 17;  // "v" and 16 hex digits
    std::vector<char> versions;                  // each row's DataSetVersion, empty where not read
    std::vector<std::vector<tovra::Finding>> misreads;  // what check finds a host misreads, per row

    std::atomic<bool> stop{false};  // a signal gave the reading up
    std::atomic<bool> failed{false};  // a thread ran out of memory
    std::mutex lock;
    std::condition_variable done;
    int running = 0;  // threads not finished

    // Reads rows [begin, end); with `poll`, asks the interpreter for
    // signals every few files (a read of a regular file is never
    // interrupted by one).
    void Work(std::size_t begin, std::size_t end, bool poll) {
        try {
            auto d = std::make_unique<Loaded>();
            for (std::size_t row = begin; row < end && !stop; ++row) {
                if (poll && (row - begin) % 16 == 15 && CheckSignals()) {
                    stop = true;
                    break;
                }
                LoadResult r = tovra::LoadAndLook(paths[row].c_str(), *d, misreads[row]);
                if (r.outcome.Failed() && r.error == EINTR) stop = true;
                Store(row, r, *d);
            }
        } catch (...) {
            failed = true;
            stop = true;
        }
    }

    void Store(std::size_t row, const LoadResult &r, const Loaded &d) {
        status[row] = StatusOf(r);
        dataFile[row] = r.dataFile;
        error[row] = r.error;
        kk[row] = r.outcome.kk;
        maxAnz[row] = r.outcome.maxAnz;
        stopSection[row] = r.limitSection;
        stopLine[row] = r.limitLine;
        std::copy(d.filled, d.filled + tovra::kSectionCount, filled.begin() + static_cast<long>(row * tovra::kSectionCount));
        std::copy(d.IFELD, d.IFELD + TOVRA_IFELD_COUNT, ints.begin() + static_cast<long>(row * TOVRA_IFELD_COUNT));
        double *real = reals.data() + row * kReals;
        std::copy(d.DFELD, d.DFELD + TOVRA_DFELD_COUNT, real);
        std::copy(d.PFELD, d.PFELD + TOVRA_PFELD_COUNT, real + TOVRA_DFELD_COUNT);
        char *text = texts.data() + row * kTexts * tovra::kSlotSize;
        std::memset(text, 0, tovra::kSlotSize);
        if (hostView) {
            std::memcpy(text, d.KTEIL, tovra::kSlotSize);
        } else {
            std::memcpy(text, d.headText.data(), std::min(d.headText.size(), tovra::kSlotSize - 1));
        }
        std::memcpy(text + tovra::kSlotSize, d.CFELD, sizeof d.CFELD);
        if (!r.outcome.Failed()) {
            const std::string version = tovra::DataSetVersion(d);
            std::memcpy(versions.data() + row * kVersion, version.data(), std::min(version.size(), kVersion));
        }
        textLines[row * kTexts] = d.line[tovra::kKteil][0];
        for (int i = 0; i < TOVRA_CFELD_COUNT; ++i) textLines[row * kTexts + 1 + i] = d.line[tovra::kCfeld][i];
    }
};

// Reads every row of `rows` in up to `threads` threads: the calling thread
// reads the first share and keeps the interpreter's signals in view while
// the others finish. After Ctrl-C the call returns at once; a thread still
// blocked is left to end on its own.
void ReadRows(const std::shared_ptr<ManyRows> &rows, int threads) {
    const std::size_t n = rows->n;
    std::size_t count = std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), n / 64 + 1));
    std::size_t step = (n + count - 1) / count;
    std::vector<std::thread> pool;
    {
        SignalsBlocked blocked;
        for (std::size_t t = 1; t < count; ++t) {
            std::size_t begin = std::min(n, t * step), end = std::min(n, (t + 1) * step);
            {
                std::lock_guard<std::mutex> g(rows->lock);
                ++rows->running;
            }
            try {
                pool.emplace_back([rows, begin, end] {
                    rows->Work(begin, end, false);
                    std::lock_guard<std::mutex> g(rows->lock);
                    --rows->running;
                    rows->done.notify_all();
                });
            } catch (...) {
                // No thread: the rows read so far are given up.
                {
                    std::lock_guard<std::mutex> g(rows->lock);
                    --rows->running;
                }
                rows->stop = true;
                for (std::thread &th : pool) th.join();
                throw;
            }
        }
    }
    rows->Work(0, std::min(n, step), true);
    std::unique_lock<std::mutex> g(rows->lock);
    while (rows->running > 0 && !(rows->stop && PyErrOccurredWithGil())) {
        rows->done.wait_for(g, std::chrono::milliseconds(50));
        if (rows->running > 0) {
            g.unlock();
            if (CheckSignals()) rows->stop = true;
            g.lock();
        }
    }
    const bool finished = rows->running == 0;
    g.unlock();
    for (std::thread &th : pool) {
        if (finished) {
            th.join();
        } else {
            th.detach();
        }
    }
    if (rows->failed) throw std::bad_alloc();
}

// Many files, one row each, read in `threads` threads with the GIL
// released. Returns a dict of NumPy arrays (per row: status, data file,
// errno, stop line and section, kk, maxAnz, the filled counts, IFELD as int64, DFELD
// and PFELD side by side as float64, all as the host's buffers hold them)
// and the texts: "texts" a list of 11 columns (KTEIL, CFELD 0..9), each a
// list of str (bytes without a table) with None where the file filled
// nothing, or with `hostView` the host's text; "bad" a list of (row,
// column, byte index, line, bytes) of texts holding a byte without a character
// (their cell is None); "misreads" a list of (row, line, message, damaged) of what a
// host reads otherwise than a file says.
py::dict ReadMany(const std::vector<std::string> &paths, py::object tableArg, bool hostView, int threads) {
    for (const std::string &path : paths) CheckPath(path);
    const std::size_t n = paths.size();
    std::vector<long> table;
    bool decode = !tableArg.is_none();
    if (decode) {
        table = tableArg.cast<std::vector<long>>();
        if (table.size() != 256) throw py::value_error("a decoding table has 256 entries");
    }
    auto rows = std::make_shared<ManyRows>(paths, hostView);
    ReadInterruptibly([&] { ReadRows(rows, threads); });

    const auto count = static_cast<py::ssize_t>(n);
    auto array = [](const auto &v, std::vector<py::ssize_t> shape) {
        using T = typename std::decay_t<decltype(v)>::value_type;
        py::array_t<T> a(shape);
        if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(T));
        return a;
    };
    py::array_t<bool> dataFile(count);
    for (std::size_t row = 0; row < n; ++row) dataFile.mutable_data()[row] = rows->dataFile[row];
    py::array_t<std::int8_t> status = array(rows->status, {count});
    py::array_t<std::int32_t> filled = array(rows->filled, {count, static_cast<py::ssize_t>(tovra::kSectionCount)});
    const std::vector<char> &texts = rows->texts;
    const std::vector<long> &textLines = rows->textLines;

    py::list columns, bad;
    const std::int32_t *filledAt = filled.data();
    const std::int8_t *statusAt = status.data();
    const py::ssize_t rowsCount = count;
    py::object endText = decode ? py::object(py::str(tovra::kCfeldEnd)) : py::object(py::bytes(tovra::kCfeldEnd));
    for (int column = 0; column < kTexts; ++column) {
        py::list cells(rowsCount);
        for (std::size_t row = 0; row < n; ++row) {
            const int *f = filledAt + row * tovra::kSectionCount;
            bool isFilled = column == 0 ? f[tovra::kKteil] > 0 : column - 1 < f[tovra::kCfeld];
            bool failed = statusAt[row] >= kCannotOpen;
            PyObject *cell = nullptr;
            if (failed || (!isFilled && !hostView)) {
                cell = NewRef(Py_None);
            } else if (!isFilled && column > 0) {
                cell = NewRef(endText.ptr());
            } else {
                const char *text = texts.data() + (row * kTexts + column) * tovra::kSlotSize;
                std::size_t length = strnlen(text, tovra::kSlotSize);
                if (decode) {
                    std::size_t at = 0;
                    cell = Decode(table, text, length, at);
                    if (cell == nullptr && !PyErr_Occurred()) {
                        bad.append(py::make_tuple(row, column, at, textLines[row * kTexts + column],
                                                  py::bytes(text, length)));
                        cell = NewRef(Py_None);
                    }
                } else {
                    cell = PyBytes_FromStringAndSize(text, static_cast<Py_ssize_t>(length));
                }
                if (cell == nullptr) throw py::error_already_set();
            }
            PyList_SET_ITEM(cells.ptr(), static_cast<Py_ssize_t>(row), cell);
        }
        columns.append(cells);
    }

    py::dict result;
    result["status"] = status;
    result["data_file"] = dataFile;
    result["errno"] = array(rows->error, {count});
    result["stop_line"] = array(rows->stopLine, {count});
    result["stop_section"] = array(rows->stopSection, {count});
    result["kk"] = array(rows->kk, {count});
    result["max_anz"] = array(rows->maxAnz, {count});
    result["filled"] = filled;
    result["ints"] = array(rows->ints, {count, static_cast<py::ssize_t>(TOVRA_IFELD_COUNT)});
    result["reals"] = array(rows->reals, {count, static_cast<py::ssize_t>(kReals)});
    result["texts"] = columns;
    py::list versions(rowsCount);
    for (std::size_t row = 0; row < n; ++row) {
        const char *v = rows->versions.data() + row * ManyRows::kVersion;
        PyObject *cell = v[0] == 'v' ? PyUnicode_FromStringAndSize(v, ManyRows::kVersion) : NewRef(Py_None);
        if (cell == nullptr) throw py::error_already_set();
        PyList_SET_ITEM(versions.ptr(), static_cast<Py_ssize_t>(row), cell);
    }
    result["versions"] = versions;
    result["bad"] = bad;
    py::list misread;
    for (std::size_t row = 0; row < n; ++row) {
        for (const tovra::Finding &f : rows->misreads[row])
            misread.append(py::make_tuple(row, f.line, f.message, f.damaged));
    }
    result["misreads"] = misread;
    return result;
}

// --- Writing -----------------------------------------------------------------

tovra::Record MakeRecord(const std::string &head, const std::vector<std::int32_t> &ifeld,
                         const std::vector<double> &dfeld, const std::vector<std::string> &cfeld,
                         const std::vector<double> &pfeld) {
    return tovra::Record{head, ifeld, dfeld, cfeld, pfeld};
}

// The problems of a data set about to be written: a list of (error,
// place, message), in the order of the file.
py::list Validate(const std::string &head, const std::vector<std::int32_t> &ifeld, const std::vector<double> &dfeld,
                  const std::vector<std::string> &cfeld, const std::vector<double> &pfeld) {
    py::list out;
    for (const tovra::Problem &p : tovra::Validate(MakeRecord(head, ifeld, dfeld, cfeld, pfeld))) {
        out.append(py::make_tuple(p.error, tovra::Place(p.section, p.index), p.message));
    }
    return out;
}

// The library's safe save: (0 written, 1 cannot open, 2 cannot write; errno).
// A data set that Validate finds errors in is refused here too, so that no
// end marker or overlong list ever reaches the writer.
py::tuple WriteFile(const std::string &path, const std::string &head, const std::vector<std::int32_t> &ifeld,
                    const std::vector<double> &dfeld, const std::vector<std::string> &cfeld,
                    const std::vector<double> &pfeld) {
    CheckPath(path);
    tovra::Record record = MakeRecord(head, ifeld, dfeld, cfeld, pfeld);
    for (const tovra::Problem &p : tovra::Validate(record)) {
        if (p.error) throw py::value_error(tovra::Place(p.section, p.index) + ": " + p.message);
    }
    tovra::WriteOutcome outcome;
    int error = 0;
    {
        py::gil_scoped_release release;
        outcome = tovra::SaveRecord(path.c_str(), record, &error);
    }
    int code = outcome == tovra::WriteOutcome::Written ? 0 : outcome == tovra::WriteOutcome::CannotOpen ? 1 : 2;
    return py::make_tuple(code, error);
}

// The bytes the writer makes of a data set.
py::bytes FormatBytes(const std::string &head, const std::vector<std::int32_t> &ifeld,
                      const std::vector<double> &dfeld, const std::vector<std::string> &cfeld,
                      const std::vector<double> &pfeld) {
    return py::bytes(tovra::FileBytes(MakeRecord(head, ifeld, dfeld, cfeld, pfeld)));
}

// write_table's work: the rows as (file, line, [(column, text or None)]),
// applied by the data-set layer as `tovra apply` applies a table. Returns
// a dict: "problems" [(file, error, message)], "refused", "files" [(path,
// [change], written, errno, tried)], "unchanged".
using Row = std::tuple<std::string, long, std::vector<std::pair<std::string, std::optional<std::string>>>>;
py::dict ApplyTable(const std::vector<Row> &rows, const std::string &dir, bool dryRun, bool create, bool force,
                    const std::string &codePage, bool anywhere, bool overwrite, const std::string &within) {
    const tovra::CodePage &cp = CodePageNamed(codePage);
    std::vector<tovra::TableRow> table;
    for (const Row &r : rows) table.push_back({std::get<0>(r), std::get<1>(r), std::get<2>(r), std::string()});
    tovra::ApplyOptions options;
    options.dir = dir;
    options.dryRun = dryRun;
    options.create = create;
    options.force = force;
    options.anywhere = anywhere;
    options.overwrite = overwrite;
    options.within = within;
    tovra::ApplyReport report;
    {
        py::gil_scoped_release release;
        report = tovra::ApplyTable(table, options, cp);
    }
    py::list problems, files;
    for (const auto &p : report.problems) problems.append(py::make_tuple(p.file, p.error, p.message));
    for (const auto &f : report.files) files.append(py::make_tuple(f.path, f.changes, f.written, f.error, f.tried));
    py::dict out;
    out["problems"] = problems;
    out["refused"] = report.refused;
    out["files"] = files;
    out["unchanged"] = report.unchanged;
    return out;
}

// tovra check of one file: (readable, why, [(line, error, message)]).
py::tuple Check(const std::string &path, py::object codePage) {
    CheckPath(path);
    const tovra::CodePage *cp = codePage.is_none() ? nullptr : &CodePageNamed(codePage.cast<std::string>());
    std::vector<tovra::Finding> findings;
    std::string why;
    bool ok;
    {
        py::gil_scoped_release release;
        ok = tovra::CheckDataFile(path.c_str(), findings, &why, cp);
    }
    py::list out;
    for (const tovra::Finding &f : findings) out.append(py::make_tuple(f.line, f.error, f.message));
    return py::make_tuple(ok, why, out);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The TOVRA data-set layer; use the tovra package, not this module.";
    m.attr("VERSION") = TOVRA_VERSION_STRING;
    // The sections in the order of the file, with their slots.
    py::list sections;
    for (const tovra::SectionInfo &s : tovra::kSections) sections.append(py::make_tuple(s.name, s.slots));
    m.attr("SECTIONS") = py::tuple(sections);
    m.attr("MAX_TEXT") = static_cast<int>(tovra::kMaxText);
    m.attr("CFELD_END") = tovra::kCfeldEnd;
    m.attr("IFELD_END_LIMIT") = TOVRA_IFELD_END_LIMIT;  // an integer below it ends its list
    m.attr("REAL_END_LIMIT") = TOVRA_REAL_END_LIMIT;    // a real below it (or NaN) ends its list
    m.def("read_file", &ReadFile, py::arg("path"), py::arg("is_bytes") = false);
    m.def("show", &Show, py::arg("path"), py::arg("is_bytes"), py::arg("code_page"), py::arg("code_page_given") = false);
    m.def("read_many", &ReadMany, py::arg("paths"), py::arg("table"), py::arg("host_view"), py::arg("threads"));
    m.def("validate", &Validate, py::arg("head"), py::arg("ifeld"), py::arg("dfeld"), py::arg("cfeld"),
          py::arg("pfeld"));
    m.def("write_file", &WriteFile, py::arg("path"), py::arg("head"), py::arg("ifeld"), py::arg("dfeld"),
          py::arg("cfeld"), py::arg("pfeld"));
    m.def("format_bytes", &FormatBytes, py::arg("head"), py::arg("ifeld"), py::arg("dfeld"), py::arg("cfeld"),
          py::arg("pfeld"));
    m.def("real_text", &tovra::RealText, py::arg("value"));
    m.def("check", &Check, py::arg("path"), py::arg("code_page") = py::none());
    m.def("apply_table", &ApplyTable, py::arg("rows"), py::arg("dir"), py::arg("dry_run"), py::arg("create"),
          py::arg("force"), py::arg("code_page"), py::arg("anywhere") = false, py::arg("overwrite") = false,
          py::arg("within") = "");
    m.def("match_name", [](const std::string &pattern, const std::string &name) {
        return tovra::MatchName(pattern, name, false);
    }, py::arg("pattern"), py::arg("name"));
    m.def("match_names", [](const std::string &pattern, const std::vector<std::string> &names) {
        std::vector<bool> matched;
        matched.reserve(names.size());
        for (const std::string &name : names) matched.push_back(tovra::MatchName(pattern, name, false));
        return matched;
    }, py::arg("pattern"), py::arg("names"));
    // A file's name as a table holds it: from the table's folder, "/" between folders.
    m.def("name_from", [](const std::string &folder, const std::string &file) {
        return tovra::TableName(tovra::NameFrom(folder, file));
    }, py::arg("folder"), py::arg("file"));
    m.attr("CHECK_COLUMN") = py::str(tovra::kCheckColumn);
    m.attr("CHECK_CELL") = py::str(tovra::kCheckCell);
}
