/*
 * Defines tovra::ShowMessage for the tests: each text is appended to one static list, which tests
 * read through Messages and empty with ClearMessages, instead of being printed.
 */
#include "fake_message.h"

#include "interface/show_message.h"

namespace tovra_test {

std::vector<std::string> &Messages() {
    static std::vector<std::string> messages;
    return messages;
}

void ClearMessages() { Messages().clear(); }

}  // namespace tovra_test

namespace tovra {

void ShowMessage(const char *text) { tovra_test::Messages().push_back(text); }

}  // namespace tovra
