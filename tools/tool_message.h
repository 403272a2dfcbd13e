// The library's message to the user, as the tool shows it: one line on
// standard error, "TOVRA: " and the text, and never a wait for a key.
#ifndef TOVRA_TOOLS_TOOL_MESSAGE_H
#define TOVRA_TOOLS_TOOL_MESSAGE_H

#include <string>

#include "core/reader.h"
#include "core/writer.h"

namespace tovra_tool {

// Shows the message the library shows for the outcome, if any, for the
// file `path`, as "NAME: TOVRA: text".
void ShowLibraryMessage(const tovra::ReadOutcome &outcome, const char *path, const std::string &name);
void ShowLibraryMessage(tovra::WriteOutcome outcome, const char *path, const std::string &name);
// The system's text for an error code of the core (errno; on Windows the
// system's own code).
std::string SystemReason(int error);

}  // namespace tovra_tool

#endif
