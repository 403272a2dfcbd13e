// The safe save of a file's bytes (save.cpp).
#ifndef TOVRA_CORE_SAVE_H
#define TOVRA_CORE_SAVE_H

#include <cstddef>

#include "core/platform.h"

namespace tovra {

// Replaces the file at `path` by the `size` bytes at `data` so that it
// holds either the complete new bytes or, on any failure, the old ones,
// for every reader and after a kill at any moment; see save.cpp.
SaveResult SaveBytes(const char *path, const char *data, std::size_t size);

// A save in two steps, for many files that are to change together:
// StageSave does all that changes no file of the user's (the target found,
// a dead writer's in-place write completed, the new bytes written and
// flushed in a temporary file beside it), so that whatever can fail before
// the target is touched fails there; CommitSave then puts them in place
// (a rename, or the in-place write where the target needs one). A staged
// save that is never committed leaves nothing behind. `data` must stay
// alive until the commit.
struct StagedSave {
    enum Way { None, Replace, InPlace, Special };  // None: nothing (more) to commit
    SaveTarget target;
    Temporary temp;
    Way way = None;
    bool journaled = true;
    const char *data = nullptr;
    std::size_t size = 0;
    StagedSave() = default;
    StagedSave(const StagedSave &) = delete;
    StagedSave &operator=(const StagedSave &) = delete;
    ~StagedSave();
};
SaveResult StageSave(const char *path, const char *data, std::size_t size, StagedSave &staged);
SaveResult CommitSave(StagedSave &staged);

}  // namespace tovra

#endif
