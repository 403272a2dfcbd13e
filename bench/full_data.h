// The data set both load benchmarks read (bench/tovra_bench.cpp on Linux,
// bench/windows_read_bench.cpp under Wine), so that their figures are of
// the same file: every list full, a head text of 79 characters, reals with
// many digits. Fills any record laid out as a host holds the five buffers.
#ifndef TOVRA_BENCH_FULL_DATA_H
#define TOVRA_BENCH_FULL_DATA_H

#include <cstdio>
#include <cstring>
#include <string>

template <class Data>
Data FullData() {
    Data d;
    std::memset(&d, 0, sizeof d);
    std::string head;
    while (head.size() < 79) head += "Head text of the data set, all 79 characters used. ";
    std::memcpy(d.KTEIL, head.data(), 79);
    // Negative values stay above the end markers (-9997, -9997.77).
    for (std::size_t i = 0; i < sizeof d.IFELD / sizeof d.IFELD[0]; ++i)
        d.IFELD[i] = i % 2 ? -1234 * static_cast<int>(i) : 1234567 * static_cast<int>(i + 1);
    for (std::size_t i = 0; i < sizeof d.DFELD / sizeof d.DFELD[0]; ++i)
        d.DFELD[i] = i % 2 ? -1234.567890123456 / static_cast<double>(i + 1)
                           : 123456.789012345678 * (1.0 + static_cast<double>(i) / 7.0);
    for (std::size_t i = 0; i < sizeof d.CFELD / sizeof d.CFELD[0]; ++i)
        std::snprintf(d.CFELD[i], sizeof d.CFELD[i], "Text %d of the list, with several words in it", static_cast<int>(i));
    for (std::size_t i = 0; i < sizeof d.PFELD / sizeof d.PFELD[0]; ++i)
        d.PFELD[i] = 3.14159265358979 * static_cast<double>(i + 1) * 1e3;
    return d;
}

#endif
