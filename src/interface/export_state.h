// The state the exports keep between calls, for the tests at the export
// level that must start from a freshly loaded library.
#ifndef TOVRA_INTERFACE_EXPORT_STATE_H
#define TOVRA_INTERFACE_EXPORT_STATE_H

#include "core/reader.h"

namespace tovra {

extern ReaderState gExportReaderState;

}  // namespace tovra

#endif
