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
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datafile/platform.h"
#include "dataset/codepage.h"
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

// Reads with the GIL released and CheckSignals as the interrupt check;
// raises the exception a signal's handler set.
template <typename Fn>
void ReadInterruptibly(Fn read) {
    {
        py::gil_scoped_release release;
        tovra::SetInterruptCheck(&CheckSignals);
        read();
        tovra::SetInterruptCheck(nullptr);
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

// One file: (status, errno, stop line, stop section, kk, maxAnz, data
// file, head text or None, IFELD, DFELD, CFELD, PFELD, text lines), each
// list as long as the file filled it, texts as bytes. With `isBytes`,
// `path` holds the bytes of a data file instead.
py::tuple ReadFile(const std::string &path, bool isBytes) {
    if (!isBytes) CheckPath(path);
    auto d = std::make_unique<Loaded>();
    LoadResult r;
    ReadInterruptibly([&] {
        r = isBytes ? tovra::LoadBytes(path.data(), path.size(), *d) : tovra::LoadFile(path.c_str(), *d);
    });
    tovra::Record record = tovra::ToRecord(*d);
    py::list cfeld, lines;
    for (const std::string &t : record.cfeld) cfeld.append(Bytes(t));
    lines.append(d->line[tovra::kKteil][0]);
    for (int i = 0; i < TOVRA_CFELD_COUNT; ++i) lines.append(d->line[tovra::kCfeld][i]);
    py::object head = d->filled[tovra::kKteil] > 0 ? py::object(Bytes(record.head)) : py::object(py::none());
    return py::make_tuple(static_cast<int>(StatusOf(r)), r.error, r.limitLine, r.limitSection, r.outcome.kk,
                          r.outcome.maxAnz, r.dataFile, head, record.ifeld, record.dfeld, cfeld, record.pfeld, lines);
}

const tovra::CodePage &CodePageNamed(const std::string &name) {
    const tovra::CodePage *cp = tovra::FindCodePage(name);
    if (cp == nullptr) throw py::value_error("unknown code page " + name);
    return *cp;
}

// What `tovra show` shows of one file: (status, errno, kk, maxAnz, why, text);
// `why` is None for a file taken whole, `text` None for one that could not
// be read.
py::tuple Show(const std::string &path, bool isBytes, const std::string &codePage) {
    if (!isBytes) CheckPath(path);
    const tovra::CodePage &cp = CodePageNamed(codePage);
    auto d = std::make_unique<Loaded>();
    LoadResult r;
    ReadInterruptibly([&] {
        r = isBytes ? tovra::LoadBytes(path.data(), path.size(), *d) : tovra::LoadFile(path.c_str(), *d);
    });
    Status status = StatusOf(r);
    py::object why = r.Whole() ? py::object(py::none()) : py::object(py::str(r.Why()));
    py::object text = status >= kCannotOpen ? py::object(py::none()) : py::object(py::str(tovra::ShowText(*d, cp)));
    return py::make_tuple(static_cast<int>(status), r.error, r.outcome.kk, r.outcome.maxAnz, why, text);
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

// Many files, one row each, read in `threads` threads with the GIL
// released. Returns a dict of NumPy arrays (per row: status, data file,
// errno, stop line and section, kk, maxAnz, the filled counts, IFELD as int64, DFELD
// and PFELD side by side as float64, all as the host's buffers hold them)
// and the texts: "texts" a list of 11 columns (KTEIL, CFELD 0..9), each a
// list of str (bytes without a table) with None where the file filled
// nothing, or with `hostView` the host's text; "bad" a list of (row,
// column, byte index, line, bytes) of texts holding a byte without a character
// (their cell is None).
py::dict ReadMany(const std::vector<std::string> &paths, py::object tableArg, bool hostView, int threads) {
    for (const std::string &path : paths) CheckPath(path);
    const std::size_t n = paths.size();
    std::vector<long> table;
    bool decode = !tableArg.is_none();
    if (decode) {
        table = tableArg.cast<std::vector<long>>();
        if (table.size() != 256) throw py::value_error("a decoding table has 256 entries");
    }
    const auto rows = static_cast<py::ssize_t>(n);
    py::array_t<std::int8_t> status(rows);
    py::array_t<std::int32_t> error(rows), kk(rows), maxAnz(rows), stopSection(rows);
    py::array_t<std::int64_t> stopLine(rows);
    py::array_t<bool> dataFile(rows);
    py::array_t<std::int32_t> filled({rows, static_cast<py::ssize_t>(tovra::kSectionCount)});
    py::array_t<std::int64_t> ints({rows, static_cast<py::ssize_t>(TOVRA_IFELD_COUNT)});
    py::array_t<double> reals({rows, static_cast<py::ssize_t>(kReals)});
    // The texts as bytes until they are decoded below, with the GIL held.
    std::vector<char> texts(n * kTexts * tovra::kSlotSize);
    std::vector<long> textLines(n * kTexts);

    struct Out {
        std::int8_t *status;
        bool *dataFile;
        std::int32_t *error, *kk, *maxAnz, *stopSection, *filled;
        std::int64_t *stopLine, *ints;
        double *reals;
    } out{status.mutable_data(), dataFile.mutable_data(), error.mutable_data(), kk.mutable_data(), maxAnz.mutable_data(),
          stopSection.mutable_data(), filled.mutable_data(), stopLine.mutable_data(),
          ints.mutable_data(), reals.mutable_data()};

    // Set when a signal gave a read up: the others stop after their file.
    std::atomic<bool> stop{false};
    auto work = [&](std::size_t begin, std::size_t end) {
        auto d = std::make_unique<Loaded>();
        for (std::size_t row = begin; row < end && !stop; ++row) {
            LoadResult r = tovra::LoadFile(paths[row].c_str(), *d);
            if (r.outcome.Failed() && r.error == EINTR) stop = true;
            out.status[row] = StatusOf(r);
            out.dataFile[row] = r.dataFile;
            out.error[row] = r.error;
            out.kk[row] = r.outcome.kk;
            out.maxAnz[row] = r.outcome.maxAnz;
            out.stopSection[row] = r.limitSection;
            out.stopLine[row] = r.limitLine;
            std::copy(d->filled, d->filled + tovra::kSectionCount, out.filled + row * tovra::kSectionCount);
            std::copy(d->IFELD, d->IFELD + TOVRA_IFELD_COUNT, out.ints + row * TOVRA_IFELD_COUNT);
            double *real = out.reals + row * kReals;
            std::copy(d->DFELD, d->DFELD + TOVRA_DFELD_COUNT, real);
            std::copy(d->PFELD, d->PFELD + TOVRA_PFELD_COUNT, real + TOVRA_DFELD_COUNT);
            char *text = texts.data() + row * kTexts * tovra::kSlotSize;
            std::memset(text, 0, tovra::kSlotSize);
            if (hostView) {
                std::memcpy(text, d->KTEIL, tovra::kSlotSize);
            } else {
                std::memcpy(text, d->headText.data(), std::min(d->headText.size(), tovra::kSlotSize - 1));
            }
            std::memcpy(text + tovra::kSlotSize, d->CFELD, sizeof d->CFELD);
            textLines[row * kTexts] = d->line[tovra::kKteil][0];
            for (int i = 0; i < TOVRA_CFELD_COUNT; ++i) textLines[row * kTexts + 1 + i] = d->line[tovra::kCfeld][i];
        }
    };
    ReadInterruptibly([&] {
        std::size_t count = std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), n / 64 + 1));
        std::vector<std::thread> pool;
        std::size_t step = (n + count - 1) / count;
        {
            SignalsBlocked blocked;
            for (std::size_t t = 1; t < count; ++t) {
                pool.emplace_back(work, std::min(n, t * step), std::min(n, (t + 1) * step));
            }
        }
        work(0, std::min(n, step));
        for (std::thread &th : pool) th.join();
    });

    py::list columns, bad;
    const std::int32_t *filledAt = filled.data();
    const std::int8_t *statusAt = status.data();
    py::object endText = decode ? py::object(py::str(tovra::kCfeldEnd)) : py::object(py::bytes(tovra::kCfeldEnd));
    for (int column = 0; column < kTexts; ++column) {
        py::list cells(rows);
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
    result["errno"] = error;
    result["stop_line"] = stopLine;
    result["stop_section"] = stopSection;
    result["kk"] = kk;
    result["max_anz"] = maxAnz;
    result["filled"] = filled;
    result["ints"] = ints;
    result["reals"] = reals;
    result["texts"] = columns;
    result["bad"] = bad;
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
    m.def("show", &Show, py::arg("path"), py::arg("is_bytes"), py::arg("code_page"));
    m.def("read_many", &ReadMany, py::arg("paths"), py::arg("table"), py::arg("host_view"), py::arg("threads"));
    m.def("validate", &Validate, py::arg("head"), py::arg("ifeld"), py::arg("dfeld"), py::arg("cfeld"),
          py::arg("pfeld"));
    m.def("write_file", &WriteFile, py::arg("path"), py::arg("head"), py::arg("ifeld"), py::arg("dfeld"),
          py::arg("cfeld"), py::arg("pfeld"));
    m.def("format_bytes", &FormatBytes, py::arg("head"), py::arg("ifeld"), py::arg("dfeld"), py::arg("cfeld"),
          py::arg("pfeld"));
    m.def("real_text", &tovra::RealText, py::arg("value"));
}
