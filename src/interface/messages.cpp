/*
 * Builds the user's messages for read and write outcomes into a Message. FormatWithPath joins
 * prefix, path and suffix in memory from gMessageAllocate, or in the message's fixed buffer when
 * that allocation fails. FormatLimit always writes into the fixed buffer. MessageFor picks the
 * text by outcome and leaves text null for outcomes that need none; the destructor frees only
 * allocated text.
 */
#include "interface/messages.h"

#include <cstdlib>
#include <cstring>

#include "core/numbers.h"

namespace tovra {

void *(*gMessageAllocate)(std::size_t size) = std::malloc;

Message::~Message() {
    // allocated_ tells allocated text from the fixed buffer, which must not be freed.
    if (allocated_) std::free(text_);
}

void FormatWithPath(Message &message, const char *prefix, const char *path, const char *suffix) {
    if (path == nullptr) path = "";  // a host that named no file
    std::size_t a = std::strlen(prefix), b = std::strlen(path), c = std::strlen(suffix);
    char *text = static_cast<char *>(gMessageAllocate(a + b + c + 1));
    if (text != nullptr) {
        message.allocated_ = true;
    } else {
        text = message.fallback_;
        // The path is cut so that prefix, path, suffix and NUL fit: with a 12-byte prefix and a
        // 15-byte suffix, at most 484 path bytes remain.
        std::size_t room = Message::kFallbackSize - a - c - 1;
        if (b > room) b = room;
    }
    std::memcpy(text, prefix, a);
    std::memcpy(text + a, path, b);
    std::memcpy(text + a + b, suffix, c);
    text[a + b + c] = '\0';
    message.text_ = text;
}

void FormatLimit(Message &message, std::int32_t kk, std::int32_t maxAnz) {
    char *p = message.fallback_;
    auto put = [&p](const char *s) {
        std::size_t n = std::strlen(s);
        std::memcpy(p, s, n);
        p += n;
    };
    put("\nAbbruch in KK=");
    // FormatInt returns the count of characters written, by which the pointer advances.
    p += FormatInt(p, kk);
    put(" wurde MaxAnz=");
    p += FormatInt(p, maxAnz);
    put(" \x81"
        "berschritten");
    *p = '\0';
    // The fixed buffer is used directly, so allocated_ stays false and nothing is freed.
    message.text_ = message.fallback_;
}

void MessageFor(const ReadOutcome &outcome, const char *path, Message &message) {
    switch (outcome.end) {
        case ReadEnd::CannotOpen: FormatWithPath(message, "\nKann File \"", path, "\" nicht oeffnen"); break;
        case ReadEnd::ReadError: FormatWithPath(message, "\nKann File \"", path, "\" nicht lesen"); break;
        case ReadEnd::Limit: FormatLimit(message, outcome.kk, outcome.maxAnz); break;
        case ReadEnd::EndLine:
        // A read that reached its end line or the end of its file leaves the message empty.
        case ReadEnd::EndOfFile: break;
    }
}

void MessageFor(WriteOutcome outcome, const char *path, Message &message) {
    switch (outcome) {
        case WriteOutcome::CannotOpen: FormatWithPath(message, "\n kann File \"", path, "\" nicht oeffnen"); break;
        case WriteOutcome::CannotWrite:
            FormatWithPath(message, "\n kann File \"", path, "\" nicht schreiben");
            break;
        case WriteOutcome::Written: break;
    }
}

}  // namespace tovra
