#include "interface/host_calls.h"

#include "core/platform.h"
#include "core/reader.h"
#include "core/writer.h"
#include "interface/export_state.h"
#include "interface/messages.h"
#include "interface/show_message.h"

namespace tovra {

// The reader's MaxAnz is module-wide: the file format's readers have always
// carried it from one call into the next, and a value line before any
// header shows in its limit message what the previous call left. This is
// the one instance, living as long as the loaded library.
ReaderState gExportReaderState;

namespace {

// The library takes UTF-8 paths; a host gives them in its code page. The
// messages show the path as the host gave it. A path that cannot be
// converted is not opened (as no path).
struct HostPath {
    explicit HostPath(const char *path) : core(path == nullptr ? nullptr : CorePath(path, buffer, sizeof buffer)) {}
    char buffer[kCorePathCapacity];
    const char *core;
};

void Show(const Message &message) {
    if (message.text() != nullptr) ShowMessage(message.text());
}

}  // namespace

int ReadForHost(const char *path, const DataPointers &data) noexcept {
    try {
        ReadOutcome outcome = ReadDataFile(HostPath(path).core, data, gExportReaderState);
        Message message;
        MessageFor(outcome, path, message);
        Show(message);
        return outcome.Failed() ? 1 : 0;
    } catch (...) {
        // Nothing in the reader allocates or throws; should anything, the
        // host gets no half data set.
        ResetDataSet(data);
        return 1;
    }
}

int WriteForHost(const char *path, const ConstDataPointers &data) noexcept {
    try {
        WriteOutcome outcome = WriteDataFile(HostPath(path).core, data);
        Message message;
        MessageFor(outcome, path, message);
        Show(message);
        return outcome == WriteOutcome::Written ? 0 : 1;
    } catch (...) {
        // Out of memory, say: reported as a failed save.
        Message message;
        MessageFor(WriteOutcome::CannotWrite, path, message);
        Show(message);
        return 1;
    }
}

}  // namespace tovra
