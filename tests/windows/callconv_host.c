/* The calling convention of the 32-bit TOVRA.dll, seen from the machine
 * code a host compiler emits for a __stdcall call. A small assembly shim
 * calls each export with ESP at every alignment mod 16 (a 32-bit Windows
 * host guarantees 4 bytes only), with marker values in the callee-saved
 * registers, and records what comes back:
 *   - EBX, ESI, EDI and EBP unchanged;
 *   - ESP exactly 36 (writer) or 24 (reader) bytes higher: the callee
 *     removed its arguments;
 *   - the x87 control word and MXCSR unchanged, the x87 stack empty;
 *   - the caller's stack above the arguments untouched.
 * Every call also has to do its job: the written file, the values read,
 * and the error results (message boxes are closed by a watcher thread).
 *
 * Usage: callconv_host.exe DLL_PATH WORK_DIR   (i686 only)
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* ---- the shim -------------------------------------------------------- */

/* Inputs and outputs of one shimmed call (one thread only). */
uint32_t shim_in_ebx, shim_in_esi, shim_in_edi, shim_in_ebp;
uint32_t shim_out_ebx, shim_out_esi, shim_out_edi, shim_out_ebp;
uint32_t shim_esp_before, shim_esp_after, shim_saved_esp, shim_result;
uint32_t shim_guard_bad; /* guard words above the arguments found changed */
uint16_t shim_fpucw_before, shim_fpucw_after;
uint32_t shim_mxcsr_before, shim_mxcsr_after;
uint32_t shim_fpenv[7];
uint32_t shim_args[16];

#define SHIM_GUARD_WORDS 16
#define SHIM_GUARD 0xA5C3E1F7u

/* void shim_call(void *fn, uint32_t nargs, uint32_t misalign)
 * (cdecl) calls fn with shim_args[0..nargs) pushed as for __stdcall, ESP at
 * the call instruction = misalign mod 16, and SHIM_GUARD_WORDS guard words
 * right above the arguments. */
void shim_call(void *fn, uint32_t nargs, uint32_t misalign);
__asm__(
    ".text\n"
    ".globl _shim_call\n"
    "_shim_call:\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl %esp, _shim_saved_esp\n"
    "  movl 20(%esp), %eax\n"          /* fn */
    "  movl 24(%esp), %ecx\n"          /* nargs */
    "  movl 28(%esp), %edx\n"          /* misalign */
    "  leal -512(%esp), %edi\n"
    "  andl $-16, %edi\n"
    "  addl %edx, %edi\n"
    "  movl %edi, %esp\n"              /* ESP at the call */
    "  movl %edi, _shim_esp_before\n"
    "  xorl %ebx, %ebx\n"
    "1:cmpl %ecx, %ebx\n"              /* the arguments */
    "  jae 2f\n"
    "  movl _shim_args(,%ebx,4), %edx\n"
    "  movl %edx, (%edi,%ebx,4)\n"
    "  incl %ebx\n"
    "  jmp 1b\n"
    "2:leal (%edi,%ecx,4), %esi\n"    /* the guard words above them */
    "  xorl %ebx, %ebx\n"
    "3:movl $0xA5C3E1F7, (%esi,%ebx,4)\n"
    "  incl %ebx\n"
    "  cmpl $16, %ebx\n"
    "  jb 3b\n"
    "  fnstcw _shim_fpucw_before\n"
    "  stmxcsr _shim_mxcsr_before\n"
    "  movl _shim_in_ebx, %ebx\n"
    "  movl _shim_in_esi, %esi\n"
    "  movl _shim_in_edi, %edi\n"
    "  movl _shim_in_ebp, %ebp\n"
    "  call *%eax\n"
    "  movl %esp, _shim_esp_after\n"
    "  movl %ebx, _shim_out_ebx\n"
    "  movl %esi, _shim_out_esi\n"
    "  movl %edi, _shim_out_edi\n"
    "  movl %ebp, _shim_out_ebp\n"
    "  movl %eax, _shim_result\n"
    "  fnstcw _shim_fpucw_after\n"
    "  stmxcsr _shim_mxcsr_after\n"
    "  fnstenv _shim_fpenv\n"          /* the tag word: is the x87 stack empty? */
    "  fldenv _shim_fpenv\n"
    "  emms\n"                        /* so that one fault is not seen by the next calls */
    "  movl _shim_esp_before, %edi\n"
    "  movl _shim_saved_esp, %esp\n"
    "  movl 24(%esp), %ecx\n"          /* nargs again, from the shim's own frame */
    "  leal (%edi,%ecx,4), %esi\n"
    "  xorl %ebx, %ebx\n"
    "  xorl %eax, %eax\n"
    "4:cmpl $0xA5C3E1F7, (%esi,%ebx,4)\n"
    "  je 5f\n"
    "  incl %eax\n"
    "5:incl %ebx\n"
    "  cmpl $16, %ebx\n"
    "  jb 4b\n"
    "  movl %eax, _shim_guard_bad\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

/* ---- message boxes ---------------------------------------------------- */

static volatile LONG boxes;

static DWORD WINAPI Watcher(LPVOID unused) {
    (void)unused;
    for (;;) {
        HWND box = FindWindowA(NULL, "TOVRA");
        if (box != NULL) {
            InterlockedIncrement(&boxes);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            for (int i = 0; i < 500 && IsWindow(box); ++i) Sleep(2);
        }
        Sleep(2);
    }
    return 0;
}

/* ---- the cases -------------------------------------------------------- */

static int passed, failed;

static void Check(int ok, const char *what, const char *call, unsigned misalign) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAIL %s, ESP %% 16 = %u: %s\n", call, misalign, what);
    }
}

static char kteil[80], cfeld[10][80];
static int ifeld[5];
static double dfeld[170], pfeld[15];

static void Reset(void) {
    memset(kteil, 0x5a, sizeof kteil);
    memset(ifeld, 0x5a, sizeof ifeld);
    memset(dfeld, 0x5a, sizeof dfeld);
    memset(cfeld, 0x5a, sizeof cfeld);
    memset(pfeld, 0x5a, sizeof pfeld);
}

static void Example(void) {
    memset(kteil, 0, sizeof kteil);
    strcpy(kteil, "Test");
    ifeld[0] = 7;
    ifeld[1] = -12;
    ifeld[2] = -9998;
    dfeld[0] = 1.5;
    dfeld[1] = -9998.77;
    memset(cfeld, 0, sizeof cfeld);
    strcpy(cfeld[0], "abc");
    strcpy(cfeld[1], "END_OF_CFELD");
    pfeld[0] = 0.25;
    pfeld[1] = -9998.77;
}

static int FileIs(const char *path, const char *want) {
    char got[4096];
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    size_t n = fread(got, 1, sizeof got, f);
    fclose(f);
    return n == strlen(want) && memcmp(got, want, n) == 0;
}

static const char example_file[] =
    "# KTEIL\r\n           Test\r\n# IFELD\r\nIFELD(  0) 7\r\nIFELD(  1) -12\r\n# DFELD\r\n"
    "DFELD(  0) 1.500000\r\n# CFELD\r\nCFELD(  0) abc\r\n# PFELD\r\nDFELD(  0) 0.250000\r\n# END ";

static int ExampleReadBack(void) {
    return strcmp(kteil, "Test ") == 0 && ifeld[0] == 7 && ifeld[1] == -12 && ifeld[2] == 0 &&
           dfeld[0] == 1.5 && dfeld[1] == 0 && strcmp(cfeld[0], "abc") == 0 &&
           strcmp(cfeld[1], "END_OF_CFELD") == 0 && pfeld[0] == 0.25 && pfeld[14] == 0;
}

typedef enum { WRITE_OK, READ_OK, READ_MISSING, WRITE_MISSING_DIR, READ_LIMIT } CallKind;

static const struct {
    CallKind kind;
    const char *name;
    const char *path;
    int result, boxes;
} kCases[] = {
    {WRITE_OK, "write", "cc.dat", 0, 0},
    {READ_OK, "read", "cc.dat", 0, 0},
    {READ_MISSING, "read of a missing file", "missing.dat", 1, 1},
    {WRITE_MISSING_DIR, "write into a missing folder", "missing\\cc.dat", 1, 1},
    {READ_LIMIT, "read of a file with a sixth IFELD value", "limit.dat", 0, 1},
};

int main(int argc, char **argv) {
    if (argc != 3) {
        printf("usage: callconv_host.exe DLL_PATH WORK_DIR\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    void *write_fn = dll ? (void *)GetProcAddress(dll, "_WriteD99999Data@36") : NULL;
    void *read_fn = dll ? (void *)GetProcAddress(dll, "_ReadD99999Data@24") : NULL;
    if (!write_fn || !read_fn || !SetCurrentDirectoryA(argv[2])) {
        printf("FAIL cannot load %s or enter %s\n", argv[1], argv[2]);
        return 1;
    }
    FILE *f = fopen("limit.dat", "wb");
    fputs("# IFELD\r\nIFELD(  0) 1\r\nIFELD(  1) 2\r\nIFELD(  2) 3\r\nIFELD(  3) 4\r\nIFELD(  4) 5\r\n"
          "IFELD(  5) 6\r\n# END ", f);
    fclose(f);
    CreateThread(NULL, 0, Watcher, NULL, 0, NULL);

    uint32_t marker = 0x1F2E3D4Cu;
    for (size_t c = 0; c < sizeof kCases / sizeof kCases[0]; ++c) {
        for (unsigned misalign = 0; misalign < 16; misalign += 4) {
            const char *name = kCases[c].name;
            int is_write = kCases[c].kind == WRITE_OK || kCases[c].kind == WRITE_MISSING_DIR;
            uint32_t nargs = is_write ? 9 : 6;
            if (is_write) {
                Example();
                DeleteFileA("cc.dat");
            } else {
                Reset();
            }
            uint32_t args[9] = {(uint32_t)(uintptr_t)kCases[c].path, (uint32_t)(uintptr_t)kteil,
                                (uint32_t)(uintptr_t)ifeld, (uint32_t)(uintptr_t)dfeld,
                                (uint32_t)(uintptr_t)cfeld, (uint32_t)(uintptr_t)pfeld,
                                0xFFFFFFFFu, 0x80000000u, 12345u};
            memcpy(shim_args, args, sizeof args);
            shim_in_ebx = marker ^ 0x11111111u;
            shim_in_esi = marker ^ 0x22222222u;
            shim_in_edi = marker ^ 0x44444444u;
            shim_in_ebp = marker ^ 0x88888888u;
            marker = marker * 1103515245u + 12345u;
            LONG boxes_before = boxes;

            shim_call(is_write ? write_fn : read_fn, nargs, misalign);

            Check((shim_esp_before & 15) == misalign, "the shim set up ESP as asked", name, misalign);
            Check((int)shim_result == kCases[c].result, "result", name, misalign);
            Check(boxes - boxes_before == kCases[c].boxes, "number of message boxes", name, misalign);
            Check(shim_out_ebx == shim_in_ebx, "EBX preserved", name, misalign);
            Check(shim_out_esi == shim_in_esi, "ESI preserved", name, misalign);
            Check(shim_out_edi == shim_in_edi, "EDI preserved", name, misalign);
            Check(shim_out_ebp == shim_in_ebp, "EBP preserved", name, misalign);
            Check(shim_esp_after - shim_esp_before == 4 * nargs, "ESP raised by exactly the arguments",
                  name, misalign);
            Check(shim_guard_bad == 0, "the caller's stack above the arguments untouched", name, misalign);
            Check(shim_fpucw_after == shim_fpucw_before, "x87 control word preserved", name, misalign);
            Check(shim_mxcsr_after == shim_mxcsr_before, "MXCSR preserved", name, misalign);
            Check((shim_fpenv[2] & 0xFFFF) == 0xFFFF, "x87 stack empty", name, misalign);
            switch (kCases[c].kind) {
            case WRITE_OK: Check(FileIs("cc.dat", example_file), "the file written", name, misalign); break;
            case READ_OK: Check(ExampleReadBack(), "the values read", name, misalign); break;
            case READ_LIMIT: Check(ifeld[4] == 5 && kteil[0] == ' ', "the values read", name, misalign); break;
            case READ_MISSING: Check(kteil[0] == 0 && ifeld[0] == 0, "the buffers reset", name, misalign); break;
            case WRITE_MISSING_DIR: break;
            }
        }
    }
    printf("calling convention: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
