// One data set: the five buffers a host owns, as the core sees them.
#ifndef TOVRA_CORE_HOST_BUFFERS_H
#define TOVRA_CORE_HOST_BUFFERS_H

#include <cstdint>

#include "tovra.h"

namespace tovra {

// The host's five buffers as the writer sees them: it only reads them.
struct ConstDataPointers {
    const char *KTEIL;
    const std::int32_t *IFELD;
    const double *DFELD;
    const char *CFELD;
    const double *PFELD;
};

// The host's five buffers as the reader fills them. The core writes
// into them only while it reads a file and keeps no reference afterwards.
struct DataPointers {
    char *KTEIL;           // 80 bytes
    std::int32_t *IFELD;   // 5 integers
    double *DFELD;         // 170 reals
    char *CFELD;           // 10 slots of 80 bytes, slot k at byte 80 * k
    double *PFELD;         // 15 reals

    operator ConstDataPointers() const { return {KTEIL, IFELD, DFELD, CFELD, PFELD}; }
};

// The five buffers of one data set in one record, laid out as a host holds
// them, for the programs of this project that keep a data set of their own
// (the tool, the tests, the fuzzers, the benchmarks). The library itself
// only ever sees the five pointers.
struct DataBuffers {
    char KTEIL[TOVRA_SLOT_SIZE];
    std::int32_t IFELD[TOVRA_IFELD_COUNT];
    double DFELD[TOVRA_DFELD_COUNT];
    char CFELD[TOVRA_CFELD_COUNT][TOVRA_SLOT_SIZE];
    double PFELD[TOVRA_PFELD_COUNT];

    DataPointers Pointers() { return {KTEIL, IFELD, DFELD, &CFELD[0][0], PFELD}; }
    ConstDataPointers Pointers() const { return {KTEIL, IFELD, DFELD, &CFELD[0][0], PFELD}; }
};

}  // namespace tovra

#endif
