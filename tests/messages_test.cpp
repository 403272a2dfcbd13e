// The texts of the messages, and the low-memory path: when the memory for
// a text with a long path cannot be had, the path is cut to what the fixed
// buffer holds, and nothing is written beyond it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface/messages.h"
#include "support/test_util.h"

using namespace tovra_test;

namespace {

// Replaces gMessageAllocate so that every request for memory returns null, which sends MessageFor
// to the fixed buffer of kFallbackSize bytes.
void *NoMemory(std::size_t) { return nullptr; }

// Swaps the failing allocator in on construction and puts the saved one back on destruction, so
// the failure lasts only for the enclosing block and is undone even when an ASSERT leaves the loop
// early.
struct NoMemoryScope {
    NoMemoryScope() : saved(tovra::gMessageAllocate) { tovra::gMessageAllocate = NoMemory; }
    ~NoMemoryScope() { tovra::gMessageAllocate = saved; }
    void *(*saved)(std::size_t);
};

struct PathMessage {
    const char *name;
    std::string (*expected)(const std::string &path);
    void (*form)(const char *path, tovra::Message &);
};

// Each entry pairs the expected text from the test helpers with a lambda that builds the same
// message through MessageFor, for one outcome that names a path.
const PathMessage kPathMessages[] = {
    {"write: cannot open", OpenWriteMessage,
     [](const char *path, tovra::Message &m) { tovra::MessageFor(tovra::WriteOutcome::CannotOpen, path, m); }},
    {"write: cannot write", WriteFailMessage,
     [](const char *path, tovra::Message &m) { tovra::MessageFor(tovra::WriteOutcome::CannotWrite, path, m); }},
    {"read: cannot open", OpenReadMessage,
     [](const char *path, tovra::Message &m) {
         tovra::MessageFor(tovra::ReadOutcome{tovra::ReadEnd::CannotOpen}, path, m);
     }},
};

TEST(Messages, PathsInFullAndCutWithoutMemory) {
    for (const PathMessage &pm : kPathMessages) {
        SCOPED_TRACE(pm.name);
        // The message's fixed parts around an empty path.
        const std::string frame = pm.expected("");
        // The path is expected right after the first '"' of the frame, so the cut path is inserted
        // at this index.
        const std::size_t prefix = frame.find('"') + 1;
        // The characters of path the fallback buffer can hold: its size, less the frame, less one
        // byte for the terminating NUL.
        const std::size_t room = tovra::Message::kFallbackSize - frame.size() - 1;
        // 1, room - 1, room and room + 1 sit on both sides of the point where cutting starts; 4000
        // is far past it.
        for (std::size_t length : {std::size_t{1}, room - 1, room, room + 1, std::size_t{4000}}) {
            SCOPED_TRACE(length);
            std::string path;
            for (std::size_t i = 0; i < length; ++i) path += static_cast<char>('a' + i % 26);
            {
                tovra::Message m;
                pm.form(path.c_str(), m);
                ASSERT_NE(m.text(), nullptr);
                EXPECT_EQ(m.text(), pm.expected(path));
            }
            NoMemoryScope scope;
            tovra::Message m;
            pm.form(path.c_str(), m);
            ASSERT_NE(m.text(), nullptr);
            std::string cut = frame;
            // substr takes at most room characters, so a path shorter than room is expected in
            // full.
            cut.insert(prefix, path.substr(0, room));
            EXPECT_EQ(m.text(), cut);
            // Checks that no text was written beyond the fixed buffer.
            EXPECT_LT(std::strlen(m.text()), tovra::Message::kFallbackSize);
        }
    }
}

TEST(Messages, LimitAndNone) {
    tovra::Message limit;
    // The extremes INT32_MIN and -1 check how the limit message writes its two numbers; the path
    // is not expected in this text.
    tovra::MessageFor(tovra::ReadOutcome{tovra::ReadEnd::Limit, INT32_MIN, -1}, "p", limit);
    ASSERT_NE(limit.text(), nullptr);
    EXPECT_EQ(limit.text(), LimitMessage(INT32_MIN, -1));
    // Neither kind of normal end produces a message, and neither does a successful write: text()
    // stays null.
    for (tovra::ReadEnd end : {tovra::ReadEnd::EndLine, tovra::ReadEnd::EndOfFile}) {
        tovra::Message none;
        tovra::MessageFor(tovra::ReadOutcome{end}, "p", none);
        EXPECT_EQ(none.text(), nullptr);
    }
    tovra::Message written;
    tovra::MessageFor(tovra::WriteOutcome::Written, "p", written);
    EXPECT_EQ(written.text(), nullptr);
}

}  // namespace
