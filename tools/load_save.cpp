#include "load_save.h"

#include <cerrno>
#include <cstdio>

#include "tool_message.h"

namespace tovra_tool {

bool ReadInput(const std::string &name, std::string &out) {
    // Beyond this an input is no data file or JSON of one; /dev/zero ends.
    constexpr std::size_t kMaxInput = 256u << 20;
    std::FILE *f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[65536];
    std::size_t n;
    out.clear();
    bool tooLarge = false;
    while (!tooLarge && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
        tooLarge = out.size() > kMaxInput;
    }
    bool ok = !std::ferror(f) && !tooLarge;
    if (f != stdin) std::fclose(f);
    if (tooLarge) errno = EFBIG;
    return ok;
}

LoadResult LoadData(const std::string &name, Loaded &out, const std::string *bytes) {
    LoadResult result;
    if (name == "-" || bytes != nullptr) {
        std::string input;
        bool ok = bytes != nullptr || ReadInput(name, input);
        const std::string &in = bytes != nullptr ? *bytes : input;
        result = tovra::LoadBytes(in.data(), in.size(), out);
        if (!ok) {
            // Standard input could not be read whole: nothing of it is used.
            result = tovra::LoadBytes("", 0, out);
            tovra::ResetDataSet(out.Pointers());
            result.outcome = tovra::ReadOutcome{tovra::ReadEnd::ReadError};
        }
    } else {
        result = tovra::LoadFile(name.c_str(), out);
    }
    ShowLibraryMessage(result.outcome, name == "-" ? "standard input" : name.c_str(), name);
    return result;
}

bool SaveDataFile(const std::string &path, const Record &data) {
    if (path == "-") {
        std::string bytes = tovra::FileBytes(data);
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
    }
    int error = 0;
    tovra::WriteOutcome outcome = tovra::SaveRecord(path.c_str(), data, &error);
    ShowLibraryMessage(outcome, path.c_str(), path);
    errno = error;
    return outcome == tovra::WriteOutcome::Written;
}

}  // namespace tovra_tool
