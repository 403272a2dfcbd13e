// The checks of one value line of a data file, for `tovra check` and the
// look at misreads: its label (the slot it says against the slot its value
// fills), its number (what the reader makes of it) and its text (what a
// host gets). The line-level and section-level checks are check.cpp's.
#ifndef TOVRA_DATASET_CHECK_VALUES_H
#define TOVRA_DATASET_CHECK_VALUES_H

#include <cstddef>
#include <string>
#include <vector>

#include "core/line_reader.h"
#include "dataset/check.h"

namespace tovra {
namespace check_detail {

// The code page that texts in messages are decoded with (check
// --encoding); without one, every byte above ASCII is shown as \xNN.
extern thread_local const CodePage *gCodePage;

// A text for a message: printable ASCII as is, other characters of the
// code page in UTF-8, every other byte as \xNN, long texts shortened.
std::string Quote(const char *text, std::size_t n);
std::string Quote(const std::string &s);
// "3 values" / "1 value".
std::string Count(long n, const char *one, const char *many);
// "IFELD(  0) " for a slot.
std::string Label(int section, int slot);
bool AllSpace(const char *s);

// The findings of one check, and the checks of its value lines.
struct ValueChecks {
    std::vector<Finding> findings;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Findings are kept up to a number that bounds the memory of a check.
    static constexpr std::size_t kMaxFindings = 10000;
    long suppressed = 0;

    // The index of the finding, or kNone when it was not kept.
    std::size_t Add(long line, bool error, const std::string &message, bool damaged = false) {
        if (findings.size() >= kMaxFindings) {
            ++suppressed;
            return kNone;
        }
        findings.push_back({line, error, message, damaged});
        return findings.size() - 1;
    }

    // A run of labels that all say the slot `offset` away from the one
    // their value fills.
    struct Shift {
        int section = -1;
        long offset = 0;
        int firstSlot = 0;
        int lastSlot = -2;
        std::size_t finding = 0;
    } shift;

    void CheckLabel(const Piece &p, int section, int slot, const char *value);
    void CheckNumber(const Piece &p, int section, const char *value);
    void CheckText(const Piece &p, int section, const char *value);
    static std::string RealShort(double v);
    // Valid UTF-8 with at least one character above ASCII.
    static bool LooksLikeUtf8(const std::string &t);
};

}  // namespace check_detail
}  // namespace tovra

#endif
