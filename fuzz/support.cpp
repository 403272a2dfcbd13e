/*
 * Holds the messages a fuzz run collects and the guarded arena the targets read into. Record turns
 * a read outcome into its message, and Check prints those messages before aborting on a finding.
 * GuardedData places the five buffers between 64-byte guard runs in one vector. Prepare fills
 * both, and CheckGuards compares the guards after a read.
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/messages.h"

namespace tovra_fuzz {

std::vector<std::string> &Messages() {
    // A function-local static, so every caller shares one list until ClearMessages empties it.
    static std::vector<std::string> messages;
    return messages;
}

void ClearMessages() { Messages().clear(); }

void Record(const tovra::ReadOutcome &outcome, const char *path) {
    tovra::Message message;
    tovra::MessageFor(outcome, path, message);
    // An outcome whose message has no text adds nothing.
    if (message.text() != nullptr) Messages().push_back(message.text());
}

void Check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "FINDING: %s\n", what);
    for (const auto &m : Messages()) std::fprintf(stderr, "  message: %s\n", m.c_str());
    std::abort();
}

void Check(bool ok, const std::string &what) { Check(ok, what.c_str()); }

GuardedData::GuardedData() {
    const std::size_t sizes[5] = {TOVRA_SLOT_SIZE, TOVRA_IFELD_COUNT * sizeof(std::int32_t),
                                  TOVRA_DFELD_COUNT * sizeof(double), TOVRA_CFELD_COUNT * TOVRA_SLOT_SIZE,
                                  TOVRA_PFELD_COUNT * sizeof(double)};
    std::size_t at = kGuard;
    for (int i = 0; i < 5; ++i) {
        offset_[i] = at;
        size_[i] = sizes[i];
        // Each size is rounded up to a multiple of 8: a 20-byte buffer takes 24 bytes, then 64
        // guard bytes follow.
        at += (sizes[i] + 7) / 8 * 8 + kGuard;  // every buffer 8-byte aligned
    }
    arena_.resize(at);
    Prepare(0);
}

namespace {
// The pattern changes with the position i, so a guard run is not one repeated byte.
unsigned char GuardByte(std::size_t i) { return static_cast<unsigned char>(0xA5 ^ (i * 37)); }
}  // namespace

void GuardedData::Prepare(unsigned char fill) {
    for (std::size_t i = 0; i < arena_.size(); ++i) arena_[i] = GuardByte(i);
    for (int i = 0; i < 5; ++i) std::memset(arena_.data() + offset_[i], fill, size_[i]);
}

void GuardedData::CheckGuards() const {
    std::size_t next = 0;
    // The pass with b == 5 checks the tail guard, from the last buffer's end to the arena's end.
    for (int b = 0; b <= 5; ++b) {
        std::size_t end = b < 5 ? offset_[b] : arena_.size();
        for (std::size_t i = next; i < end; ++i) {
            if (arena_[i] != GuardByte(i)) {
                char what[96];
                std::snprintf(what, sizeof what, "guard byte %zu (before buffer %d) was changed", i, b);
                Check(false, what);
            }
        }
        if (b < 5) next = offset_[b] + size_[b];
    }
}

}  // namespace tovra_fuzz
