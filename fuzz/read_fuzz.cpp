// Any bytes as a data file, read from memory: the reader must stay inside
// the five buffers, leave every text slot NUL-terminated, end as a read
// that opened its file and ask for at most the one limit message.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/reader.h"
#include "support.h"

using namespace tovra_fuzz;

namespace {

// MaxAnz outlives a call; a value line before the first header shows it.
// Every value must be safe, so each input starts from one of these, picked
// by its size (keeping a run reproducible input by input).
const std::int32_t kMaxAnzStart[] = {0, 4, 9, 14, 169, -1, INT32_MAX, INT32_MIN};

bool Terminated(const char *slot) { return std::memchr(slot, '\0', 80) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static GuardedData buffers;
    tovra::ReaderState state;
    state.MaxAnz = kMaxAnzStart[size % (sizeof kMaxAnzStart / sizeof kMaxAnzStart[0])];
    buffers.Prepare(static_cast<unsigned char>(size * 131 + 1));
    ClearMessages();
    tovra::MemorySource source(data, size);
    tovra::ReadOutcome outcome = tovra::ReadDataFrom(source, buffers.Pointers(), state);
    Record(outcome, "input");

    buffers.CheckGuards();
    Check(!outcome.Failed(), "the read failed");
    Check(Messages().size() <= 1, "more than one message");
    if (!Messages().empty())
        Check(Messages()[0].compare(0, 15, "\nAbbruch in KK=") == 0, "a message other than the limit");
    Check(Terminated(buffers.KTEIL()), "KTEIL holds no NUL within 80 bytes");
    Check(std::strlen(buffers.KTEIL()) >= 1, "the head text lacks its blank");
    for (int i = 0; i < 10; ++i)
        Check(Terminated(buffers.CFELD() + 80 * i), "a CFELD slot holds no NUL within 80 bytes");

    // Read again with an observer, which is handed every piece, so that
    // nothing is passed over unread: the same bytes in every buffer and the
    // same end.
    struct Watcher : tovra::ReadObserver {
    } watcher;
    static tovra::DataBuffers watched;
    std::memset(&watched, 0xa5, sizeof watched);
    tovra::ReaderState watchedState;
    watchedState.MaxAnz = kMaxAnzStart[size % (sizeof kMaxAnzStart / sizeof kMaxAnzStart[0])];
    tovra::MemorySource again(data, size);
    tovra::ReadOutcome seen = tovra::ReadDataFrom(again, watched.Pointers(), watchedState, &watcher);
    // Within a known section KK is the address of that section's buffer:
    // the same buffer of the other data set.
    const void *mine[] = {buffers.KTEIL(), buffers.IFELD(), buffers.DFELD(), buffers.CFELD(), buffers.PFELD()};
    const void *theirs[] = {watched.KTEIL, watched.IFELD, watched.DFELD, watched.CFELD, watched.PFELD};
    bool sameKk = seen.kk == outcome.kk;
    for (int i = 0; i < 5 && !sameKk; ++i)
        sameKk = outcome.kk == tovra::KkNumber(mine[i]) && seen.kk == tovra::KkNumber(theirs[i]);
    Check(seen.end == outcome.end && sameKk && seen.maxAnz == outcome.maxAnz && watchedState.MaxAnz == state.MaxAnz,
          "an observed read ended otherwise");
    Check(std::memcmp(watched.KTEIL, buffers.KTEIL(), sizeof watched.KTEIL) == 0 &&
              std::memcmp(watched.IFELD, buffers.IFELD(), sizeof watched.IFELD) == 0 &&
              std::memcmp(watched.DFELD, buffers.DFELD(), sizeof watched.DFELD) == 0 &&
              std::memcmp(watched.CFELD, buffers.CFELD(), sizeof watched.CFELD) == 0 &&
              std::memcmp(watched.PFELD, buffers.PFELD(), sizeof watched.PFELD) == 0,
          "an observed read left another data set");
    return 0;
}
