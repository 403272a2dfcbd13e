// The load on Windows, beside its floor: ReadD99999Data of a full data file
// through TOVRA.dll (loaded as a host loads it), against CreateFileA,
// ReadFile to the end, CloseHandle and every value converted with
// std::from_chars. Built with the 64-bit Windows DLL, run under wine64:
//
//   tovra_read_bench.exe TOVRA.dll [SECONDS]
//
// It writes bench.dat in the current folder and prints the time of a read
// and of its floor, and their ratio.
#include <windows.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "full_data.h"

namespace {

typedef int(__stdcall *WriteFn)(const char *, const char *, const int *, const double *, const char *,
                                 const double *, int, int, int);
typedef int(__stdcall *ReadFn)(const char *, char *, int *, double *, char *, double *);

struct Data {
    char KTEIL[80];
    int IFELD[5];
    double DFELD[170];
    char CFELD[10][80];
    double PFELD[15];
};

double Now() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// Runs `once` for about `seconds` and returns microseconds per call; 0 on a failure.
template <class F>
double Time(double seconds, F once) {
    long n = 0;
    double start = Now(), end = start;
    while (end - start < seconds) {
        for (int i = 0; i < 100; ++i, ++n)
            if (!once()) return 0;
        end = Now();
    }
    return (end - start) * 1e6 / static_cast<double>(n);
}

char floorBuffer[1 << 16];
volatile double floorSum;  // keeps the conversions

bool Floor(const char *path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD total = 0, got = 0;
    while (ReadFile(h, floorBuffer + total, sizeof floorBuffer - total, &got, NULL) && got > 0) total += got;
    CloseHandle(h);
    double sum = 0;
    for (const char *p = floorBuffer, *end = floorBuffer + total; p < end;) {
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (eol == nullptr) eol = end;
        if (*p != '#' && eol - p > 11) {
            double v = 0;
            const char *to = eol[-1] == '\r' ? eol - 1 : eol;
            if (std::from_chars(p + 11, to, v).ec == std::errc()) sum += v;
        }
        p = eol + 1;
    }
    floorSum = sum;
    return total > 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tovra_read_bench.exe TOVRA.dll [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    HMODULE dll = LoadLibraryA(argv[1]);
    if (!dll) return 3;
    WriteFn write = reinterpret_cast<WriteFn>(reinterpret_cast<void *>(GetProcAddress(dll, MAKEINTRESOURCEA(2))));
    ReadFn read = reinterpret_cast<ReadFn>(reinterpret_cast<void *>(GetProcAddress(dll, MAKEINTRESOURCEA(1))));
    if (!write || !read) return 3;
    const char *path = "bench.dat";
    Data d = FullData<Data>();
    if (write(path, d.KTEIL, d.IFELD, d.DFELD, d.CFELD[0], d.PFELD, 0, 0, 0) != 0) return 1;
    Data r;
    double load = Time(seconds, [&] { return read(path, r.KTEIL, r.IFELD, r.DFELD, r.CFELD[0], r.PFELD) == 0; });
    double floor = Time(seconds, [&] { return Floor(path); });
    if (load == 0 || floor == 0) return 1;
    std::printf("load/ReadD99999Data   %8.1f us\nload/floor_read_parse %8.1f us\nratio                 %8.2fx\n", load,
                floor, load / floor);
    return 0;
}
