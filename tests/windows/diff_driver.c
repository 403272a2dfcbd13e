/* The same random data sets and random data files through one build of the
 * library: built for Linux against libtovra.so and for 32-bit Windows
 * against TOVRA.dll, run on both with the same seed, and the two output
 * folders compared byte for byte (tests/vm/compare_results.py).
 *
 * Usage: diff_driver OUT_DIR COUNT SEED
 *
 * Everything that is generated comes from one integer generator and exact
 * arithmetic (SSE2 on 32-bit x86), never from the C run-time's number
 * formatting, so both builds generate the very same bytes. For each case N
 * OUT_DIR gets
 *   wN.dat  a random data set as the writer writes it
 *   fN.dat  a random data file (generated, not written by the library)
 *   gN.dat  the data set read from fN.dat, written back
 * and the files
 *   reads.bin    per read: the result and the five buffers as they came
 *                back (filled with 0x5a before the call), 2384 bytes each
 *   calls.txt    per call: which call, the result, the message it showed
 *                (the text of the message box, or on Linux what it wrote
 *                to standard error), buffer addresses replaced by names
 */
#ifndef _WIN32
#define _GNU_SOURCE /* memmem */
#endif
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tovra.h"

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#define chdir _chdir
#else
#include <fcntl.h>
#include <unistd.h>
#endif

/* ---- the data set -------------------------------------------------- */

typedef struct {
    char KTEIL[TOVRA_SLOT_SIZE];
    int IFELD[TOVRA_IFELD_COUNT];
    double DFELD[TOVRA_DFELD_COUNT];
    char CFELD[TOVRA_CFELD_COUNT * TOVRA_SLOT_SIZE];
    double PFELD[TOVRA_PFELD_COUNT];
} DataSet;

/* ---- the generator ------------------------------------------------- */

static uint64_t rng_state;

static uint64_t Next(void) { /* splitmix64 */
    uint64_t z = (rng_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

static uint32_t Below(uint32_t n) { return (uint32_t)(Next() % n); }

static double FromBits(uint64_t bits) {
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

static double PowerOfTen(int n) { /* exact up to 1e22 */
    double p = 1.0;
    while (n-- > 0) p *= 10.0;
    return p;
}

static double RandomReal(void) {
    static const double special[] = {
        0.0, -0.0, INFINITY, -INFINITY, -9997.77, -9997.769999, -9997.770001, -9998.77, -9997.0,
        1e20, 1e22, 1e241, 1e242, 1.7976931348623157e308, 2.2250738585072014e-308, 4.9e-324,
        0.0000005, 0.0000015, 0.0000025, -0.0000005, 0.4999995, 123456.5000005, 4503599627370496.5,
        9007199254740993.0, 0.1, 0.7, 1e-7};
    switch (Below(8)) {
    case 0: { /* any bits: NaNs, infinities, subnormals, huge values; mostly
               * positive, as nearly every negative one ends the list */
        uint64_t bits = Next();
        return FromBits(Below(4) ? bits & 0x7fffffffffffffffULL : bits);
    }
    case 1: { /* a short decimal */
        int64_t k = (int64_t)(Next() % 2000000000000ULL) - 1000000000000LL;
        return (double)k / PowerOfTen((int)Below(10));
    }
    case 2: { /* near a tie of the sixth decimal */
        int64_t k = (int64_t)(Next() % 20000000001ULL) - 10000000000LL;
        return (double)(2 * k + 1) / 2e6;
    }
    case 3: { /* a power of two of any size */
        uint64_t e = 1 + Below(2046);
        return FromBits((Next() & 0x8000000000000000ULL) | (e << 52));
    }
    case 4:
        return special[Below(sizeof special / sizeof special[0])];
    case 5:
        return (double)((int32_t)Next());
    default: { /* a value of everyday size */
        int64_t k = (int64_t)(Next() % 2000000000ULL) - 1000000000LL;
        return (double)k / PowerOfTen((int)Below(7));
    }
    }
}

static int RandomInt(void) {
    static const int special[] = {0, -1, 1, -9996, -9997, -9998, -9999, 2147483647, (-2147483647 - 1)};
    switch (Below(4)) {
    case 0: return (int32_t)(uint32_t)Next();
    case 1: return special[Below(sizeof special / sizeof special[0])];
    default: return (int)Below(200001) - 100000;
    }
}

static char RandomTextByte(void) {
    static const char odd[] = "\n\r\x1a\t#\x81\xe4\xff\x01 ";
    uint32_t k = Below(100);
    if (k < 75) return (char)(' ' + Below(95));
    if (k < 88) return ' ';
    return odd[Below(sizeof odd - 1)];
}

/* A text slot: any bytes, trailing blanks, the end marker and near misses,
 * sometimes all 80 bytes without a NUL; garbage after the NUL. */
static void RandomSlot(char *slot, int may_end) {
    static const char *const words[] = {TOVRA_CFELD_END, "END_OF_CFELD ", "END_OF_CFEL", " END_OF_CFELD", "# END",
                                        "# IFELD", ""};
    uint32_t k = Below(20);
    int i, len;
    for (i = 0; i < TOVRA_SLOT_SIZE; ++i) slot[i] = (char)Next();
    if (k == 0 && may_end) {
        strcpy(slot, TOVRA_CFELD_END);
        return;
    }
    if (k == 1) {
        strcpy(slot, words[Below(sizeof words / sizeof words[0])]);
        return;
    }
    if (k == 2) { /* a full slot without terminator */
        for (i = 0; i < TOVRA_SLOT_SIZE; ++i) slot[i] = RandomTextByte();
        return;
    }
    len = k < 10 ? (int)Below(80) : (int)Below(24);
    for (i = 0; i < len; ++i) slot[i] = RandomTextByte();
    slot[len] = 0;
}

static void RandomDataSet(DataSet *d) {
    int i;
    /* Lists of every length: an end marker at a random place, or none. */
    int iend = (int)Below(TOVRA_IFELD_COUNT + 2), dend = (int)Below(TOVRA_DFELD_COUNT + 20),
        cend = (int)Below(TOVRA_CFELD_COUNT + 3), pend = (int)Below(TOVRA_PFELD_COUNT + 4);
    RandomSlot(d->KTEIL, 0);
    for (i = 0; i < TOVRA_IFELD_COUNT; ++i) d->IFELD[i] = i == iend ? TOVRA_IFELD_END : RandomInt();
    for (i = 0; i < TOVRA_DFELD_COUNT; ++i) d->DFELD[i] = i == dend ? TOVRA_REAL_END : RandomReal();
    for (i = 0; i < TOVRA_CFELD_COUNT; ++i) {
        if (i == cend)
            strcpy(d->CFELD + i * TOVRA_SLOT_SIZE, TOVRA_CFELD_END);
        else
            RandomSlot(d->CFELD + i * TOVRA_SLOT_SIZE, 1);
    }
    for (i = 0; i < TOVRA_PFELD_COUNT; ++i) d->PFELD[i] = i == pend ? TOVRA_REAL_END : RandomReal();
}

/* ---- random data files ---------------------------------------------- */

typedef struct {
    char *data;
    size_t size, cap;
} Buf;

static void Put(Buf *b, const char *s, size_t n) {
    if (b->size + n > b->cap) {
        b->cap = (b->size + n) * 2;
        b->data = (char *)realloc(b->data, b->cap);
    }
    memcpy(b->data + b->size, s, n);
    b->size += n;
}

static void PutS(Buf *b, const char *s) { Put(b, s, strlen(s)); }

static void PutC(Buf *b, char c) { Put(b, &c, 1); }

static void PutDigits(Buf *b, int n) {
    while (n-- > 0) PutC(b, (char)('0' + Below(10)));
}

static void PutUnsigned(Buf *b, unsigned v, int width) {
    char d[16];
    int n = 0;
    do {
        d[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (width-- > n) PutC(b, ' ');
    while (n) PutC(b, d[--n]);
}

static const char *Pick(const char *const *list, size_t n) { return list[Below((uint32_t)n)]; }
#define PICK(list) Pick(list, sizeof list / sizeof list[0])

static void PutLabel(Buf *b, const char *name, unsigned slot) {
    switch (Below(10)) {
    case 0: /* any 11 characters */
        for (int i = 0; i < 11; ++i) PutC(b, (char)(' ' + Below(95)));
        break;
    case 1: /* a short line: no value column */
        for (uint32_t i = Below(11); i > 0; --i) PutC(b, 'x');
        break;
    case 2: /* a label that lies about the slot */
        PutS(b, name);
        PutC(b, '(');
        PutUnsigned(b, Below(1000), 3);
        PutS(b, ") ");
        break;
    default:
        PutS(b, name);
        PutC(b, '(');
        PutUnsigned(b, slot, 3);
        PutS(b, ") ");
    }
}

static void PutSpace(Buf *b) {
    static const char *const spaces[] = {"", "", "", " ", "  ", "\t", " \t", "\v", "\f"};
    PutS(b, PICK(spaces));
}

static void PutInteger(Buf *b) {
    static const char *const odd[] = {"", "abc", "-", "+", "- 3", "0x1A", "2147483647", "2147483648",
                                      "-2147483648", "-2147483649", "4294967297", "99999999999999999999",
                                      "-9998", "12abc", "1e3", "+-1", "007"};
    PutSpace(b);
    if (Below(6) == 0) {
        PutS(b, PICK(odd));
        return;
    }
    if (Below(3) == 0) PutC(b, Below(2) ? '-' : '+');
    PutDigits(b, 1 + (int)Below(Below(5) == 0 ? 14 : 6));
    if (Below(8) == 0) PutS(b, Below(2) ? " 5" : ".75");
}

static void PutReal(Buf *b) {
    static const char *const odd[] = {"", "inf", "INF", "-inf", "Infinity", "-infinity", "infinit", "nan",
                                      "NaN", "-nan", "nan(123)", "nan(", "0x1p3", "0X1.8P1", ".", "-.",
                                      ".5", "5.", "e5", "1e", "1e+", "1e-", "1e400", "-1e400", "1e-400",
                                      "4.9e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
                                      "1.7976931348623158e308", "1.7976931348623159e308",
                                      "-9997.77", "-9997.770000000001", "1,5", "1.5.5", "1.5e3x"};
    PutSpace(b);
    if (Below(5) == 0) {
        PutS(b, PICK(odd));
        return;
    }
    if (Below(3) == 0) PutC(b, Below(2) ? '-' : '+');
    switch (Below(6)) {
    case 0: /* a long mantissa: exact ties and beyond the line length */
        PutDigits(b, 1 + (int)Below(300));
        break;
    case 1:
        PutDigits(b, (int)Below(3));
        break;
    default:
        PutDigits(b, 1 + (int)Below(8));
    }
    if (Below(4)) {
        PutC(b, '.');
        PutDigits(b, (int)Below(Below(6) == 0 ? 40 : 9));
    }
    if (Below(5) == 0) {
        static const char *const exp_marks[] = {"e", "E", "e+", "e-", "E-0"};
        PutS(b, PICK(exp_marks));
        PutDigits(b, 1 + (int)Below(3));
    }
    if (Below(10) == 0) PutS(b, PICK(odd));
}

static void PutText(Buf *b) {
    uint32_t k = Below(12);
    int len = k == 0 ? 70 + (int)Below(20) : k == 1 ? 230 + (int)Below(30) : (int)Below(30);
    for (int i = 0; i < len; ++i) {
        char c = RandomTextByte();
        if (c == '\n' && Below(3)) c = 'n';
        if (c == '\x1a' && Below(3)) c = 'z';
        PutC(b, c);
    }
    if (Below(4) == 0) PutS(b, "   ");
}

static void PutLineEnd(Buf *b) {
    uint32_t k = Below(100);
    if (k < 82) PutS(b, "\r\n");
    else if (k < 92) PutC(b, '\n');
    else if (k < 95) PutC(b, '\r');
    else if (k < 97) PutS(b, "\r\r\n");
    else if (k < 98) PutS(b, "\n\n");
    else if (k < 99) PutC(b, '\0');
    else PutS(b, "\x1a");
}

enum { KTEIL, IFELD, DFELD, CFELD, PFELD, OTHER };

static void RandomFile(Buf *b) {
    static const char *const headers[] = {"# KTEIL", "# IFELD", "# DFELD", "# CFELD", "# PFELD"};
    static const char *const odd_headers[] = {"#", "# FOO", "#KTEIL", "# kteil", "# IFELDS", "# DFELD and more",
                                              "# CFEL", "# END", "# ENDE", "#  END", "# PFELD\t"};
    static const char *const labels[] = {"KTEIL", "IFELD", "DFELD", "CFELD", "DFELD", "XXXXX"};
    static const int slots[] = {1, TOVRA_IFELD_COUNT, TOVRA_DFELD_COUNT, TOVRA_CFELD_COUNT, TOVRA_PFELD_COUNT, 3};
    int sections = (int)Below(9);
    b->size = 0;
    if (Below(25) == 0) { /* a value line before any header */
        PutS(b, "IFELD(  0) 1");
        PutLineEnd(b);
    }
    for (int s = 0; s < sections; ++s) {
        int kind = Below(6) == 0 ? OTHER : (int)Below(5);
        PutS(b, kind == OTHER ? PICK(odd_headers) : headers[kind]);
        if (Below(8) == 0) PutS(b, "  trailing");
        PutLineEnd(b);
        /* Mostly within the slots; sometimes one to three beyond. */
        int count = Below(7) == 0 ? slots[kind] + 1 + (int)Below(3) : (int)Below((uint32_t)slots[kind] + 1);
        if (kind == DFELD && Below(3)) count = (int)Below(12);
        if (kind == KTEIL) count = (int)Below(3);
        for (int i = 0; i < count; ++i) {
            PutLabel(b, labels[kind], (unsigned)i);
            switch (kind) {
            case IFELD: PutInteger(b); break;
            case DFELD: case PFELD: PutReal(b); break;
            default: PutText(b);
            }
            PutLineEnd(b);
        }
    }
    switch (Below(6)) {
    case 0: break;
    case 1: PutS(b, "# END"); break;
    case 2: PutS(b, "# END \r\n# IFELD\r\nIFELD(  0) 77\r\n"); break;
    default: PutS(b, "# END ");
    }
}

/* ---- what a call showed ----------------------------------------------- */

static char shown[8192]; /* the message of the last call, "" for none */

#ifdef _WIN32
static CRITICAL_SECTION shown_lock;
static volatile LONG stop_watcher;

/* Finds each message box, takes its text and closes it; the call that
 * showed it returns only then. */
static DWORD WINAPI Watcher(LPVOID unused) {
    (void)unused;
    while (!stop_watcher) {
        HWND box = FindWindowA(NULL, "TOVRA");
        if (box != NULL) {
            char text[8192] = {0};
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            EnterCriticalSection(&shown_lock);
            if (shown[0] == 0)
                strcpy(shown, text);
            else
                strcpy(shown, "(more than one message)");
            LeaveCriticalSection(&shown_lock);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            for (int i = 0; i < 500 && IsWindow(box); ++i) Sleep(2);
        }
        Sleep(2);
    }
    return 0;
}

static void BeginCall(void) { shown[0] = 0; }
static void EndCall(void) {}
static void StartMessages(const char *out) {
    (void)out;
    InitializeCriticalSection(&shown_lock);
    CreateThread(NULL, 0, Watcher, NULL, 0, NULL);
}
#else
static int err_fd = -1;
static off_t err_seen;

/* Standard error goes to a file; what a call added to it is its message:
 * "TOVRA:" TEXT "\n". */
static void StartMessages(const char *out) {
    char path[4096];
    snprintf(path, sizeof path, "%s/stderr.txt", out);
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 2) < 0) {
        perror("stderr.txt");
        exit(2);
    }
    close(fd);
    err_fd = 2;
    err_seen = 0;
}
static void BeginCall(void) { shown[0] = 0; }
static void EndCall(void) {
    off_t end = lseek(err_fd, 0, SEEK_END);
    size_t n = (size_t)(end - err_seen);
    if (n >= sizeof shown) n = sizeof shown - 1;
    ssize_t got = pread(err_fd, shown, n, err_seen);
    shown[got > 0 ? got : 0] = 0;
    err_seen = end;
    size_t len = strlen(shown);
    if (len >= 7 && memcmp(shown, "TOVRA:", 6) == 0 && shown[len - 1] == '\n' && memmem(shown + 6, len - 6, "TOVRA:", 6) == NULL) {
        memmove(shown, shown + 6, len - 7);
        shown[len - 7] = 0;
    } else if (len > 0) {
        strcpy(shown, "(unexpected output)");
    }
}
#endif

/* ---- output ------------------------------------------------------------ */

static FILE *calls, *reads;

static void Replace(char *s, const char *from, const char *to) {
    char *p = strstr(s, from);
    if (!p) return;
    char rest[8192];
    strcpy(rest, p + strlen(from));
    strcpy(p, to);
    strcat(p, rest);
}

static void AddressName(char *text, const void *p, const char *name) {
    char number[32];
    snprintf(number, sizeof number, "KK=%d", (int32_t)(uint32_t)(uintptr_t)p);
    Replace(text, number, name);
}

static void LogCall(const char *what, int n, int result, const DataSet *d) {
    char text[8192];
    strcpy(text, shown);
    if (d) {
        AddressName(text, d->KTEIL, "KK=<KTEIL>");
        AddressName(text, d->IFELD, "KK=<IFELD>");
        AddressName(text, d->DFELD, "KK=<DFELD>");
        AddressName(text, d->CFELD, "KK=<CFELD>");
        AddressName(text, d->PFELD, "KK=<PFELD>");
    }
    fprintf(calls, "%s %d result %d", what, n, result);
    if (text[0]) {
        fputs(" message \"", calls);
        for (const unsigned char *c = (const unsigned char *)text; *c; ++c) {
            if (*c >= 0x20 && *c < 0x7f && *c != '\\' && *c != '"')
                fputc(*c, calls);
            else
                fprintf(calls, "\\x%02x", *c);
        }
        fputc('"', calls);
    }
    fputc('\n', calls);
}

static void Write(const char *path, const DataSet *d, int n, const char *what) {
    BeginCall();
    int r = WriteD99999Data(path, d->KTEIL, d->IFELD, d->DFELD, d->CFELD, d->PFELD, 0, 0, 0);
    EndCall();
    LogCall(what, n, r, d);
}

static void Read(const char *path, DataSet *d, int n, const char *what) {
    memset(d, 0x5a, sizeof *d);
    BeginCall();
    int32_t r = ReadD99999Data(path, d->KTEIL, d->IFELD, d->DFELD, d->CFELD, d->PFELD);
    EndCall();
    LogCall(what, n, r, d);
    fwrite(&r, sizeof r, 1, reads);
    fwrite(d->KTEIL, 1, sizeof d->KTEIL, reads);
    fwrite(d->IFELD, 1, sizeof d->IFELD, reads);
    fwrite(d->DFELD, 1, sizeof d->DFELD, reads);
    fwrite(d->CFELD, 1, sizeof d->CFELD, reads);
    fwrite(d->PFELD, 1, sizeof d->PFELD, reads);
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: diff_driver OUT_DIR COUNT SEED\n");
        return 2;
    }
    int count = atoi(argv[2]);
    rng_state = strtoull(argv[3], NULL, 10);
    if (chdir(argv[1]) != 0) {
        perror(argv[1]);
        return 2;
    }
    StartMessages(".");
    calls = fopen("calls.txt", "wb");
    reads = fopen("reads.bin", "wb");
    if (!calls || !reads) {
        perror("calls.txt/reads.bin");
        return 2;
    }
    static DataSet d, r;
    static Buf file;
    char name[64];
    for (int n = 0; n < count; ++n) {
        RandomDataSet(&d);
        snprintf(name, sizeof name, "w%d.dat", n);
        Write(name, &d, n, "write");
        Read(name, &r, n, "read-back");

        RandomFile(&file);
        snprintf(name, sizeof name, "f%d.dat", n);
        FILE *f = fopen(name, "wb");
        if (!f || fwrite(file.data, 1, file.size, f) != file.size || fclose(f) != 0) {
            perror(name);
            return 2;
        }
        Read(name, &r, n, "read-file");
        snprintf(name, sizeof name, "g%d.dat", n);
        Write(name, &r, n, "write-read");
    }
    /* The messages with a path in them. */
    Read("no-such-file.dat", &r, 0, "read-missing");
    Write("no-such-dir/x.dat", &d, 0, "write-missing-dir");

    fclose(calls);
    fclose(reads);
    printf("diff_driver: %d cases written to %s\n", count, argv[1]);
    return 0;
}
