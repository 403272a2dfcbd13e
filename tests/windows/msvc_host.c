/* A host built the way an MSVC project builds one: compiled with clang-cl
 * for the MSVC target, including nothing but tovra.h, linked by lld-link
 * against TOVRA.lib with the linker's defaults (for 32-bit images that
 * means SAFESEH, which every object of the link must allow). There is no
 * C run-time: an own entry point, own memset, and _fltused, which the
 * compiler references as soon as floating point is used.
 *
 * It saves a data set to msvc.dat in the current folder, reads it back and
 * checks every value. The exit status tells what failed (0: all well); the
 * caller compares msvc.dat with the expected bytes.
 */
#include "tovra.h"

int _fltused = 0;

static void Fill(void *p, unsigned char byte, unsigned n) {
    volatile unsigned char *b = (volatile unsigned char *)p;
    while (n--) *b++ = byte;
}

static void SetText(char *slot, const char *text) {
    unsigned i = 0;
    Fill(slot, 0, TOVRA_SLOT_SIZE);
    for (; text[i]; ++i) slot[i] = text[i];
}

static int SameText(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

static char kteil[TOVRA_SLOT_SIZE], cfeld[TOVRA_CFELD_COUNT][TOVRA_SLOT_SIZE];
static int ifeld[TOVRA_IFELD_COUNT];
static double dfeld[TOVRA_DFELD_COUNT], pfeld[TOVRA_PFELD_COUNT];

static int Run(void) {
    SetText(kteil, "MSVC host");
    ifeld[0] = 7;
    ifeld[1] = -12;
    ifeld[2] = 2147483647;
    ifeld[3] = TOVRA_IFELD_END;
    dfeld[0] = 1.5;
    dfeld[1] = -0.25;
    dfeld[2] = 1234.56789;
    dfeld[3] = TOVRA_REAL_END;
    SetText(cfeld[0], "abc");
    SetText(cfeld[1], "two words  ");
    SetText(cfeld[2], TOVRA_CFELD_END);
    pfeld[0] = 0.125;
    pfeld[1] = TOVRA_REAL_END;
    if (WriteD99999Data("msvc.dat", kteil, ifeld, dfeld, cfeld[0], pfeld, 0, 0, 0) != 0) return 10;

    Fill(kteil, 0x5a, sizeof kteil);
    Fill(ifeld, 0x5a, sizeof ifeld);
    Fill(dfeld, 0x5a, sizeof dfeld);
    Fill(cfeld, 0x5a, sizeof cfeld);
    Fill(pfeld, 0x5a, sizeof pfeld);
    if (ReadD99999Data("msvc.dat", kteil, ifeld, dfeld, cfeld[0], pfeld) != 0) return 11;
    if (!SameText(kteil, "MSVC host ")) return 12;
    if (ifeld[0] != 7 || ifeld[1] != -12 || ifeld[2] != 2147483647 || ifeld[3] != 0 || ifeld[4] != 0)
        return 13;
    if (dfeld[0] != 1.5 || dfeld[1] != -0.25 || dfeld[2] != 1234.56789 || dfeld[3] != 0 ||
        dfeld[169] != 0)
        return 14;
    if (!SameText(cfeld[0], "abc") || !SameText(cfeld[1], "two words") ||
        !SameText(cfeld[2], TOVRA_CFELD_END) || !SameText(cfeld[9], TOVRA_CFELD_END))
        return 15;
    if (pfeld[0] != 0.125 || pfeld[1] != 0 || pfeld[14] != 0) return 16;
    return 0;
}

int tovra_entry(void) { return Run(); }
