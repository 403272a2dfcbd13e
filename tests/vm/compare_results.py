#!/usr/bin/python3
"""Compares what the Linux library and the 32-bit DLL gave for the same input.

  compare_results.py diff LINUX_DIR WINDOWS_DIR   (diff_driver's folders)
  compare_results.py tool LINUX_DIR WINDOWS_DIR   (tool_cases.sh's folders)

Prints what differs (the first few of each kind) and a summary line; exits
1 if anything differs.
"""
import os
import re
import struct
import sys

RECORD = 4 + 80 + 5 * 4 + 170 * 8 + 10 * 80 + 15 * 8  # reads.bin: result and buffers
FIELDS = [("result", 4, 4), ("KTEIL", 80, 80), ("IFELD", 20, 4), ("DFELD", 1360, 8),
          ("CFELD", 800, 80), ("PFELD", 120, 8)]
SHOW = 5  # differences shown per kind


def read(path):
    with open(path, "rb") as f:
        return f.read()


def slot_text(field, raw):
    if field in ("IFELD", "result"):
        return str(struct.unpack("<i", raw)[0])
    if field in ("DFELD", "PFELD"):
        return "%r (%s)" % (struct.unpack("<d", raw)[0], raw[::-1].hex())
    return repr(raw.split(b"\0")[0])


def compare_reads(lin, win, read_calls, problems):
    if len(lin) != len(win) or len(lin) % RECORD:
        problems.append("reads.bin: %d bytes against %d" % (len(lin), len(win)))
        return
    shown = 0
    for i in range(len(lin) // RECORD):
        a = lin[i * RECORD:(i + 1) * RECORD]
        b = win[i * RECORD:(i + 1) * RECORD]
        if a == b:
            continue
        call = read_calls[i] if i < len(read_calls) else "read %d" % i
        offset = 0
        for name, size, slot in FIELDS:
            for k in range(0, size, slot):
                x, y = a[offset + k:offset + k + slot], b[offset + k:offset + k + slot]
                if x != y and shown < SHOW:
                    problems.append("%s: %s[%d] Linux %s, Windows %s" % (
                        call, name, k // slot, slot_text(name, x), slot_text(name, y)))
                    shown += 1
            offset += size
        if shown >= SHOW:
            problems.append("(more differences not shown)")
            return


def compare_diff(lin_dir, win_dir):
    problems = []
    lin_files = set(os.listdir(lin_dir)) - {"stderr.txt"}
    win_files = set(os.listdir(win_dir))
    for name in sorted(lin_files ^ win_files):
        problems.append("%s: only in the %s results" % (name, "Linux" if name in lin_files else "Windows"))
    dat = sorted((n for n in lin_files & win_files if n.endswith(".dat")),
                 key=lambda n: (n[0], int(re.sub(r"\D", "", n) or 0)))
    different = [n for n in dat if read(os.path.join(lin_dir, n)) != read(os.path.join(win_dir, n))]
    for n in different[:SHOW]:
        a, b = read(os.path.join(lin_dir, n)), read(os.path.join(win_dir, n))
        at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        problems.append("%s differs from byte %d: Linux %r, Windows %r" % (n, at, a[at:at + 40], b[at:at + 40]))
    if len(different) > SHOW:
        problems.append("(%d more files differ)" % (len(different) - SHOW))

    # The Linux library writes the u with diaeresis of its texts in UTF-8;
    # the DLL hands the host the cp850 byte 0x81, as it always has.
    lin_calls = [c.replace("\\xc3\\xbc", "\\x81") for c in
                 read(os.path.join(lin_dir, "calls.txt")).decode("latin-1").splitlines()]
    win_calls = read(os.path.join(win_dir, "calls.txt")).decode("latin-1").splitlines()
    bad = [(a, b) for a, b in zip(lin_calls, win_calls) if a != b]
    if len(lin_calls) != len(win_calls):
        problems.append("calls.txt: %d calls against %d" % (len(lin_calls), len(win_calls)))
    for a, b in bad[:SHOW]:
        problems.append("call differs:\n    Linux   %s\n    Windows %s" % (a, b))
    read_calls = [" ".join(c.split()[:2]) for c in lin_calls if c.startswith("read")]
    compare_reads(read(os.path.join(lin_dir, "reads.bin")), read(os.path.join(win_dir, "reads.bin")),
                  read_calls, problems)
    summary = "%d data files, %d calls, %d reads" % (len(dat), len(lin_calls), len(read_calls))
    return problems, summary


def normalized(name, data, windows):
    """What may differ: the KK of a limit message is the address of the
    host's buffer. On Windows the standard streams are in text mode (CR LF)
    and the tool writes the library's message unchanged, with its cp850
    byte 0x81; on Linux it converts the message to UTF-8."""
    data = re.sub(rb"KK=(?!-9999\b)-?\d+", b"KK=<address>", data)
    if windows and name.endswith((".out", ".err")):
        data = data.replace(b"\r\n", b"\n")
        if name.endswith(".err"):
            try:
                data.decode("utf-8")
            except UnicodeDecodeError:
                data = data.decode("cp850").encode("utf-8")
    return data


def compare_tool(lin_dir, win_dir):
    problems = []
    lin_files, win_files = set(os.listdir(lin_dir)), set(os.listdir(win_dir))
    for name in sorted(lin_files ^ win_files):
        problems.append("%s: only in the %s results" % (name, "Linux" if name in lin_files else "Windows"))
    for name in sorted(lin_files & win_files):
        a = normalized(name, read(os.path.join(lin_dir, name)), False)
        b = normalized(name, read(os.path.join(win_dir, name)), True)
        if a != b:
            problems.append("%s differs:\n    Linux   %r\n    Windows %r" % (name, a[:300], b[:300]))
    cases = len({n.rsplit(".", 1)[0] for n in lin_files})
    return problems, "%d tool runs (output, messages, status, file written)" % cases


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("diff", "tool"):
        sys.exit(__doc__)
    what, lin_dir, win_dir = sys.argv[1:]
    problems, summary = (compare_diff if what == "diff" else compare_tool)(lin_dir, win_dir)
    for p in problems:
        print("  " + p)
    print("%s %s: %s" % ("FAIL" if problems else "ok  ",
                          "Linux library = 32-bit DLL" if what == "diff" else "Linux tovra = tovra.exe",
                          summary))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
