// The tool's command line: the options each command takes, as a table,
// and the parse of one command's arguments into Options and file names.
#ifndef TOVRA_TOOLS_OPTIONS_H
#define TOVRA_TOOLS_OPTIONS_H

#include <string>
#include <vector>

#include "command.h"

namespace tovra_tool {

// Parses the arguments after the command's name (`args`) into `options`
// and `files`. Returns -1 where the command is to run, else the exit
// status (its help printed: 0; a usage error reported: 2).
int ParseArguments(const Command &command, const std::vector<std::string> &args, Options &options,
                   std::vector<std::string> &files);

}  // namespace tovra_tool

#endif
