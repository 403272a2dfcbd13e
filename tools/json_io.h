// Data sets as JSON: `tovra json` writes them, `tovra write` reads them.
#ifndef TOVRA_TOOLS_JSON_IO_H
#define TOVRA_TOOLS_JSON_IO_H

#include <string>

#include "load_save.h"

namespace tovra_tool {

// `utf8` as a JSON string: quotes, backslashes and control characters
// escaped; a byte that is not part of well-formed UTF-8 becomes U+FFFD.
std::string JsonString(const std::string &utf8);

// A real as a JSON value: the shortest number that reads back exactly;
// "nan", "inf", "-inf" as strings.
std::string JsonReal(double v);

// The data set as JSON (UTF-8): indented, or on one line with "file"
// first when `file` is given (and last a "status" saying why the file was
// not taken whole, where `status` is given and not empty, as table marks
// its rows). False when a text holds a byte that has no character in
// `cp`; `badLine` then names the line and `why` the byte.
bool ToJson(const Loaded &data, const CodePage &cp, std::string &json, long *badLine, std::string *why,
            const std::string *file = nullptr, const std::string *status = nullptr);

// JSON -> data set. False with a message naming the place when the JSON
// is malformed, has the wrong shape or a text has a character `cp` lacks.
// The bare words NaN, Infinity and -Infinity (Python's json.dumps) are
// taken as "nan", "inf" and "-inf".
bool FromJson(const std::string &json, const CodePage &cp, Record &data, std::string *why);

}  // namespace tovra_tool

#endif
