// The texts the library shows to the user for the outcomes of the core.
// Each begins with a line feed; the paths stand in them in full.
//   writer: "\n kann File \"<path>\" nicht oeffnen"
//           "\n kann File \"<path>\" nicht schreiben"  (an error after the open)
//   reader: "\nKann File \"<path>\" nicht oeffnen"
//           "\nKann File \"<path>\" nicht lesen"       (an error after the open)
//           "\nAbbruch in KK=<kk> wurde MaxAnz=<maxAnz> \x81berschritten"
#ifndef TOVRA_INTERFACE_MESSAGES_H
#define TOVRA_INTERFACE_MESSAGES_H

#include <cstddef>

#include "core/reader.h"
#include "core/writer.h"

namespace tovra {

// One message text. Should the memory for a long path not be had, the
// path is shortened to what a fixed buffer holds, rather than no message.
class Message {
public:
    Message() = default;
    ~Message();
    Message(const Message &) = delete;
    Message &operator=(const Message &) = delete;
    // The text, or nullptr when the outcome needs no message.
    const char *text() const { return text_; }

    static constexpr std::size_t kFallbackSize = 512;

private:
    friend void FormatWithPath(Message &, const char *, const char *, const char *);
    friend void FormatLimit(Message &, std::int32_t, std::int32_t);
    char *text_ = nullptr;
    bool allocated_ = false;
    char fallback_[kFallbackSize];
};

// The message for an outcome (none for a read that ended at its end line,
// the end of its file, or a file written).
void MessageFor(const ReadOutcome &outcome, const char *path, Message &message);
void MessageFor(WriteOutcome outcome, const char *path, Message &message);

// prefix + path + suffix.
void FormatWithPath(Message &message, const char *prefix, const char *path, const char *suffix);
// "\nAbbruch in KK=<kk> wurde MaxAnz=<maxAnz> \x81berschritten"
void FormatLimit(Message &message, std::int32_t kk, std::int32_t maxAnz);

// How a message text's memory is had (std::malloc; released with
// std::free). Tests replace it to follow the low-memory path.
extern void *(*gMessageAllocate)(std::size_t size);

}  // namespace tovra

#endif
