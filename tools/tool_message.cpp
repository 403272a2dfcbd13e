// The library's messages as the tool shows them: the file's name,
// "TOVRA: " and the text on one line of standard error. The library's texts begin with a line feed, which is
// dropped. The limit message holds the byte 0x81 (u with diaeresis in the
// DOS code pages the texts are written in): on a Windows console it is
// written unchanged, elsewhere a text that is not valid UTF-8 is converted
// from cp850 so that the terminal shows the letter.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/platform.h"
#include "dataset/codepage.h"
#include "interface/messages.h"
#include "tool_message.h"

namespace tovra_tool {

namespace {

using tovra::CodePage;
using tovra::DecodeText;
using tovra::EncodeText;
using tovra::FindCodePage;

#if !defined(_WIN32)
bool ValidUtf8(const std::string &s) {
    const CodePage *latin1 = FindCodePage("latin1");
    std::string bytes;
    long bad = 0;
    // Encoding to Latin-1 fails on malformed UTF-8 (-1) and on characters
    // above U+00FF, which are well-formed.
    return EncodeText(*latin1, s, bytes, &bad) || bad != -1;
}
#endif

void Print(const char *text, const std::string &name) {
    std::string t(text);
    // The texts start with a line feed, the write texts with a blank after it.
    while (!t.empty() && (t[0] == '\n' || t[0] == ' ')) t.erase(0, 1);
    for (std::string::size_type i = 0; (i = t.find('\n', i)) != std::string::npos; i += 2) {
        t.replace(i, 1, "\n  ");
    }
#if !defined(_WIN32)
    if (!ValidUtf8(t)) {
        std::string utf8;
        DecodeText(*FindCodePage("cp850"), t, utf8, nullptr);
        t = utf8;
    }
#endif
    std::string line = name + ": TOVRA: " + t + "\n";
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void ShowLibraryMessage(const tovra::ReadOutcome &outcome, const char *path, const std::string &name) {
    tovra::Message message;
    tovra::MessageFor(outcome, path, message);
    if (message.text() != nullptr) Print(message.text(), name);
}

std::string SystemReason(int error) { return tovra::SystemErrorText(error); }

void ShowLibraryMessage(tovra::WriteOutcome outcome, const char *path, const std::string &name) {
    tovra::Message message;
    tovra::MessageFor(outcome, path, message);
    if (message.text() != nullptr) Print(message.text(), name);
}

}  // namespace tovra_tool
