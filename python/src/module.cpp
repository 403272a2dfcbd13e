// tovra._core: the library's portable core for Python.
//
// The reader and the writer of the core, called directly: nothing is shown
// to the user and nothing goes to standard error; every outcome goes back
// to the Python layer (tovra/__init__.py) as a value, which turns it into a
// result or an exception. Files are read and written with the GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The reals shown by `python3 -m tovra` are the tool's text, which
// nlohmann/json makes; without its header, the same layout from the
// shortest digits (which nlohmann/json's digits differ from in about one
// real of a thousand: one more digit, reading back the same).
#if !defined(TOVRA_PY_NO_JSON) && __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define TOVRA_PY_HAVE_JSON 1
#else
#include <charconv>
#include <cstdio>
#define TOVRA_PY_HAVE_JSON 0
#endif

#include "datafile/dataset.h"
#include "datafile/format.h"
#include "datafile/reader.h"
#include "datafile/string_sink.h"
#include "datafile/writer.h"
#include "tovra.h"

namespace py = pybind11;

namespace {

using tovra::Section;

constexpr int kKteil = tovra::Index(Section::Kteil);
constexpr int kIfeld = tovra::Index(Section::Ifeld);
constexpr int kDfeld = tovra::Index(Section::Dfeld);
constexpr int kCfeld = tovra::Index(Section::Cfeld);
constexpr int kPfeld = tovra::Index(Section::Pfeld);
constexpr int kTexts = 1 + TOVRA_CFELD_COUNT;  // KTEIL, then the CFELD slots
constexpr int kReals = TOVRA_DFELD_COUNT + TOVRA_PFELD_COUNT;

// How a read ended, as the Python layer sees it.
enum Status : std::int8_t { kRead = 0, kStopped = 1, kCannotOpen = 2, kReadError = 3 };

std::size_t SlotLength(const char *slot) { return strnlen(slot, tovra::kSlotSize); }

PyObject *NewRef(PyObject *o) {
    Py_INCREF(o);
    return o;
}

// A path for the core: the file system's bytes, without a NUL inside.
void CheckPath(const std::string &path) {
    if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte in a path");
}

// One file as the reader left it, and what the file filled.
struct FileRead {
    tovra::DataBuffers data;
    // The head text as the reader took it, before the blank is appended.
    char head[tovra::kSlotSize];
    int filled[tovra::kSectionCount];
    // The line that last filled each text: KTEIL, then CFELD 0..9.
    long textLine[kTexts];
    Status status;
    int error;  // errno of a failed open or read
    // A stopped read: the line, the section (-1 before any header) and
    // the limit message's numbers.
    long stopLine;
    int stopSection;
    std::int32_t kk;
    std::int32_t maxAnz;
    // A header of one of the five sections was read: a data file.
    bool dataFile;
};

// Learns from the reader which slots the file filled (a repeated section
// overwrites from slot 0, so a list is as long as its longest occurrence),
// the head text before the blank, and where a read stopped.
struct FillObserver : tovra::ReadObserver {
    FileRead *out;
    int section = -1;
    void OnHeader(const tovra::Piece &, Section s) override {
        section = tovra::IsData(s) ? tovra::Index(s) : -2;
        if (tovra::IsData(s)) out->dataFile = true;
    }
    void OnValue(const tovra::Piece &piece, Section s, int slot, const char *) override {
        if (!tovra::IsData(s) || slot < 0) return;
        int i = tovra::Index(s);
        if (slot + 1 > out->filled[i]) out->filled[i] = slot + 1;
        if (i == kKteil) {
            std::memcpy(out->head, out->data.KTEIL, sizeof out->head);
            out->textLine[0] = piece.line;
        } else if (i == kCfeld) {
            out->textLine[1 + slot] = piece.line;
        }
    }
    void OnLimit(const tovra::Piece &piece, std::int32_t, std::int32_t) override {
        out->stopLine = piece.line;
        out->stopSection = section;
    }
};

// Reads `path` as a host's read does, each file as by a freshly loaded
// library (its own ReaderState); with `bytes`, those bytes instead of a
// file. Safe to run in several threads at once: the core keeps no state of
// its own between reads.
void ReadOne(const char *path, FileRead &r, const std::string *bytes = nullptr) {
    std::memset(r.head, 0, sizeof r.head);
    std::fill(std::begin(r.filled), std::end(r.filled), 0);
    std::fill(std::begin(r.textLine), std::end(r.textLine), 0L);
    r.error = 0;
    r.stopLine = 0;
    r.stopSection = -1;
    r.dataFile = false;
    FillObserver observer;
    observer.out = &r;
    tovra::ReaderState state;
    errno = 0;
    tovra::ReadOutcome outcome;
    if (bytes != nullptr) {
        tovra::MemorySource source(bytes->data(), bytes->size());
        outcome = tovra::ReadDataFrom(source, r.data.Pointers(), state, &observer);
    } else {
        outcome = tovra::ReadDataFile(path, r.data.Pointers(), state, &observer);
    }
    int error = errno;
    r.kk = outcome.kk;
    r.maxAnz = outcome.maxAnz;
    switch (outcome.end) {
        case tovra::ReadEnd::EndLine:
        case tovra::ReadEnd::EndOfFile: r.status = kRead; break;
        case tovra::ReadEnd::Limit: r.status = kStopped; break;
        case tovra::ReadEnd::CannotOpen: r.status = kCannotOpen; break;
        case tovra::ReadEnd::ReadError: r.status = kReadError; break;
    }
    if (r.status >= kCannotOpen) {
        r.error = error != 0 ? error : EIO;
        std::fill(std::begin(r.filled), std::end(r.filled), 0);
    }
}

py::bytes Bytes(const char *slot) { return py::bytes(slot, SlotLength(slot)); }

// One file: (status, errno, stop line, stop section, kk, maxAnz, data
// file, head text or None, IFELD, DFELD, CFELD, PFELD, text lines), each
// list as long as the file filled it, texts as bytes. With `isBytes`,
// `path` holds the bytes of a data file instead.
py::tuple ReadFile(const std::string &path, bool isBytes) {
    if (!isBytes) CheckPath(path);
    auto r = std::make_unique<FileRead>();
    {
        py::gil_scoped_release release;
        ReadOne(path.c_str(), *r, isBytes ? &path : nullptr);
    }
    const tovra::DataBuffers &d = r->data;
    py::list ifeld, dfeld, cfeld, pfeld, lines;
    for (int i = 0; i < r->filled[kIfeld]; ++i) ifeld.append(d.IFELD[i]);
    for (int i = 0; i < r->filled[kDfeld]; ++i) dfeld.append(d.DFELD[i]);
    for (int i = 0; i < r->filled[kCfeld]; ++i) cfeld.append(Bytes(d.CFELD[i]));
    for (int i = 0; i < r->filled[kPfeld]; ++i) pfeld.append(d.PFELD[i]);
    for (long line : r->textLine) lines.append(line);
    py::object head = r->filled[kKteil] > 0 ? py::object(Bytes(r->head)) : py::object(py::none());
    return py::make_tuple(static_cast<int>(r->status), r->error, r->stopLine, r->stopSection, r->kk,
                          r->maxAnz, r->dataFile, head, ifeld, dfeld, cfeld, pfeld, lines);
}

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

    auto work = [&](std::size_t begin, std::size_t end) {
        auto r = std::make_unique<FileRead>();
        for (std::size_t row = begin; row < end; ++row) {
            ReadOne(paths[row].c_str(), *r);
            const tovra::DataBuffers &d = r->data;
            out.status[row] = r->status;
            out.dataFile[row] = r->dataFile;
            out.error[row] = r->error;
            out.kk[row] = r->kk;
            out.maxAnz[row] = r->maxAnz;
            out.stopSection[row] = r->stopSection;
            out.stopLine[row] = r->stopLine;
            std::copy(r->filled, r->filled + tovra::kSectionCount, out.filled + row * tovra::kSectionCount);
            std::copy(d.IFELD, d.IFELD + TOVRA_IFELD_COUNT, out.ints + row * TOVRA_IFELD_COUNT);
            double *real = out.reals + row * kReals;
            std::copy(d.DFELD, d.DFELD + TOVRA_DFELD_COUNT, real);
            std::copy(d.PFELD, d.PFELD + TOVRA_PFELD_COUNT, real + TOVRA_DFELD_COUNT);
            char *text = texts.data() + row * kTexts * tovra::kSlotSize;
            std::memcpy(text, hostView ? d.KTEIL : r->head, tovra::kSlotSize);
            std::memcpy(text + tovra::kSlotSize, d.CFELD, sizeof d.CFELD);
            std::copy(r->textLine, r->textLine + kTexts, textLines.begin() + static_cast<long>(row * kTexts));
        }
    };
    {
        py::gil_scoped_release release;
        std::size_t count = std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), n / 64 + 1));
        std::vector<std::thread> pool;
        std::size_t step = (n + count - 1) / count;
        for (std::size_t t = 1; t < count; ++t) {
            pool.emplace_back(work, std::min(n, t * step), std::min(n, (t + 1) * step));
        }
        work(0, std::min(n, step));
        for (std::thread &th : pool) th.join();
    }

    py::list columns, bad;
    const std::int32_t *filledAt = filled.data();
    const std::int8_t *statusAt = status.data();
    py::object endText = decode ? py::object(py::str(tovra::kCfeldEnd)) : py::object(py::bytes(tovra::kCfeldEnd));
    for (int column = 0; column < kTexts; ++column) {
        py::list cells(rows);
        for (std::size_t row = 0; row < n; ++row) {
            const int *f = filledAt + row * tovra::kSectionCount;
            bool isFilled = column == 0 ? f[kKteil] > 0 : column - 1 < f[kCfeld];
            bool failed = statusAt[row] >= kCannotOpen;
            PyObject *cell = nullptr;
            if (failed || (!isFilled && !hostView)) {
                cell = NewRef(Py_None);
            } else if (!isFilled && column > 0) {
                cell = NewRef(endText.ptr());
            } else {
                const char *text = texts.data() + (row * kTexts + column) * tovra::kSlotSize;
                std::size_t length = SlotLength(text);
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

// The buffers of a data set to be written, each list ending where the
// given list ends (the end marker after its last entry), as the tool's
// write does. The Python layer has checked the values; the sizes are
// checked here again, so that no slot is ever overrun.
std::unique_ptr<tovra::DataBuffers> Buffers(const std::string &head, const std::vector<std::int32_t> &ifeld,
                                            const std::vector<double> &dfeld,
                                            const std::vector<std::string> &cfeld,
                                            const std::vector<double> &pfeld) {
    if (ifeld.size() > TOVRA_IFELD_COUNT || dfeld.size() > TOVRA_DFELD_COUNT ||
        cfeld.size() > TOVRA_CFELD_COUNT || pfeld.size() > TOVRA_PFELD_COUNT) {
        throw py::value_error("a list is longer than its slots");
    }
    auto b = std::make_unique<tovra::DataBuffers>();
    std::memset(b.get(), 0, sizeof *b);
    std::strncpy(b->KTEIL, head.c_str(), tovra::kMaxText);
    for (std::size_t i = 0; i < TOVRA_IFELD_COUNT; ++i) b->IFELD[i] = i < ifeld.size() ? ifeld[i] : TOVRA_IFELD_END;
    for (std::size_t i = 0; i < TOVRA_DFELD_COUNT; ++i) b->DFELD[i] = i < dfeld.size() ? dfeld[i] : TOVRA_REAL_END;
    for (std::size_t i = 0; i < TOVRA_CFELD_COUNT; ++i) {
        std::strncpy(b->CFELD[i], i < cfeld.size() ? cfeld[i].c_str() : tovra::kCfeldEnd, tovra::kMaxText);
    }
    for (std::size_t i = 0; i < TOVRA_PFELD_COUNT; ++i) b->PFELD[i] = i < pfeld.size() ? pfeld[i] : TOVRA_REAL_END;
    return b;
}

// The library's safe save: (0 written, 1 cannot open, 2 cannot write; errno).
// Saves from several Python threads run at once: the core's save keeps no
// state that they could share unguarded.
py::tuple WriteFile(const std::string &path, const std::string &head, const std::vector<std::int32_t> &ifeld,
                    const std::vector<double> &dfeld, const std::vector<std::string> &cfeld,
                    const std::vector<double> &pfeld) {
    CheckPath(path);
    auto b = Buffers(head, ifeld, dfeld, cfeld, pfeld);
    tovra::WriteOutcome outcome;
    int error = 0;
    {
        py::gil_scoped_release release;
        outcome = tovra::WriteDataFile(path.c_str(), b->Pointers(), &error);
    }
    int code = outcome == tovra::WriteOutcome::Written ? 0 : outcome == tovra::WriteOutcome::CannotOpen ? 1 : 2;
    return py::make_tuple(code, code == 0 ? 0 : (error != 0 ? error : EIO));
}

// The bytes the writer makes of a data set.
py::bytes FormatBytes(const std::string &head, const std::vector<std::int32_t> &ifeld,
                      const std::vector<double> &dfeld, const std::vector<std::string> &cfeld,
                      const std::vector<double> &pfeld) {
    auto b = Buffers(head, ifeld, dfeld, cfeld, pfeld);
    tovra::StringSink sink;
    tovra::WriteDataTo(sink, b->Pointers());
    return py::bytes(sink.bytes);
}

// A real as the tool shows it and as JSON has it: the text nlohmann/json
// makes of a double ("1.5", "1000.0", "1e+20"); "inf", "-inf", "nan".
std::string RealText(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
#if TOVRA_PY_HAVE_JSON
    return nlohmann::json(v).dump();
#else
    // The same layout from the shortest digits: digits[000].0 up to 15
    // integer digits, 0.000ddd down to 1e-4, else d.ddde+XX.
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    std::to_chars_result res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string::size_type e = sci.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i) {
        if (sci[i] != '.') digits += sci[i];
    }
    int k = static_cast<int>(digits.size());
    int n = std::stoi(sci.substr(e + 1)) + 1;
    std::string out = v < 0 ? "-" : "";
    if (k <= n && n <= 15) {
        out += digits + std::string(static_cast<std::size_t>(n - k), '0') + ".0";
    } else if (0 < n && n <= 15) {
        out += digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
    } else if (-4 < n && n <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        int x = n - 1;
        char exp[8];
        std::snprintf(exp, sizeof exp, "e%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
        out += exp;
    }
    return out;
#endif
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The TOVRA core's reader and writer; use the tovra package, not this module.";
    m.attr("VERSION") = TOVRA_VERSION_STRING;
    m.attr("EXACT_REAL_TEXT") = static_cast<bool>(TOVRA_PY_HAVE_JSON);
    m.def("read_file", &ReadFile, py::arg("path"), py::arg("is_bytes") = false);
    m.def("read_many", &ReadMany, py::arg("paths"), py::arg("table"), py::arg("host_view"), py::arg("threads"));
    m.def("write_file", &WriteFile, py::arg("path"), py::arg("head"), py::arg("ifeld"), py::arg("dfeld"),
          py::arg("cfeld"), py::arg("pfeld"));
    m.def("format_bytes", &FormatBytes, py::arg("head"), py::arg("ifeld"), py::arg("dfeld"), py::arg("cfeld"),
          py::arg("pfeld"));
    m.def("real_text", &RealText, py::arg("value"));
}
