// A sink that keeps the writer's bytes in memory, for the programs that
// want a data file as a string (the tool's standard output, the fuzzers,
// the Python module). The library itself never uses it.
#ifndef TOVRA_CORE_STRING_SINK_H
#define TOVRA_CORE_STRING_SINK_H

#include <string>

#include "core/writer.h"

namespace tovra {

class StringSink final : public ByteSink {
public:
    bool Write(const char *data, std::size_t size) override {
        bytes.append(data, size);
        return true;
    }
    std::string bytes;
};

}  // namespace tovra

#endif
