#include "load_save.h"

#include <cerrno>
#include <cstdio>

#include "core/platform.h"
#include "tool_message.h"

namespace tovra_tool {

namespace {

// Beyond this an input that is no regular file (standard input, a FIFO, a
// device) is no data file or JSON of one; /dev/zero ends.
constexpr std::size_t kMaxInput = 256u << 20;

// The bytes of a stream, read as the reader asks for them (no copy of the
// whole), up to kMaxInput: beyond, a read error with errno EFBIG.
class StreamSource final : public tovra::ByteSource {
public:
    explicit StreamSource(std::FILE *f) : f_(f) {}
    long Read(unsigned char *buffer, std::size_t size) override {
        std::size_t n = std::fread(buffer, 1, size, f_);
        if (n == 0 && std::ferror(f_)) return -1;
        taken_ += n;
        if (taken_ > kMaxInput) {
            errno = EFBIG;
            return -1;
        }
        return static_cast<long>(n);
    }

private:
    std::FILE *f_;
    std::size_t taken_ = 0;
};

// Whether `name` is something other than a regular file or a folder.
bool IsStream(const std::string &name) {
    int error = 0;
    return tovra::KindOf(name.c_str(), &error) == tovra::FileKind::Other && error == 0;
}

}  // namespace

bool ReadInput(const std::string &name, std::string &out) {
    std::FILE *f = name == "-" ? stdin : tovra::OpenStream(name.c_str());
    if (f == nullptr) return false;
    char buf[65536];
    std::size_t n;
    out.clear();
    bool tooLarge = false;
    while (!tooLarge && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Never more than kMaxInput in memory.
        tooLarge = out.size() + n > kMaxInput;
        if (!tooLarge) out.append(buf, n);
    }
    bool ok = !std::ferror(f) && !tooLarge;
    if (f != stdin) std::fclose(f);
    if (tooLarge) errno = EFBIG;
    return ok;
}

LoadResult LoadData(const std::string &name, Loaded &out, const std::string *bytes, std::vector<Finding> *misreads,
                    const CodePage *cp) {
    LoadResult result;
    if (bytes != nullptr) {
        result = misreads != nullptr ? tovra::LoadBytesAndLook(*bytes, out, *misreads, cp)
                                     : tovra::LoadBytes(bytes->data(), bytes->size(), out);
    } else if (name == "-" || IsStream(name)) {
        // Standard input, a FIFO or a device: streamed, within a cap.
        std::FILE *f = name == "-" ? stdin : tovra::OpenStream(name.c_str());
        if (f == nullptr) {
            int error = errno;
            result = tovra::LoadBytes("", 0, out);  // nothing filled
            tovra::ResetDataSet(out.Pointers());
            result.outcome = tovra::ReadOutcome{tovra::ReadEnd::CannotOpen};
            result.error = error;
        } else {
            StreamSource source(f);
            result = misreads != nullptr ? tovra::LoadAndLookFrom(source, out, *misreads, cp) : tovra::LoadFrom(source, out);
            if (f != stdin) std::fclose(f);
        }
    } else if (misreads != nullptr) {
        result = tovra::LoadAndLook(name.c_str(), out, *misreads, cp);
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
    // The library's message names no reason; the tool says the system's.
    if (outcome != tovra::WriteOutcome::Written)
        std::fprintf(stderr, "tovra: cannot write %s: %s\n", path.c_str(), SystemReason(error != 0 ? error : EIO).c_str());
    errno = error;
    return outcome == tovra::WriteOutcome::Written;
}

}  // namespace tovra_tool
