"""python3 -m tovra [--encoding NAME] [--force] FILE...

Shows data files as `tovra show` does, byte for byte: the data set as a
host's read leaves it, then each list's slots that the file filled. With
several files every line starts with its file's name. A file that the
reader does not take whole is not shown (exit status 2) unless --force
asks for what a host gets; one that cannot be opened gives 1. "-" is
standard input.
"""

import argparse
import os
import sys

from . import _SECTIONS, _SLOTS, _CANNOT_OPEN, _READ_ERROR, _STOPPED, _code_page, _core, _decoding_table

_HEX = "0123456789ABCDEF"


def _quoted(text, table):
    """A text in double quotes as the tool shows it: decoded, with a quote and
    a backslash escaped, and a control character or a byte without a
    character as \\xNN."""
    out = ['"']
    for b in text:
        u = table[b]
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif u < 0x20 or u == 0x7F or 0x80 <= u < 0xA0:
            out.append("\\x" + _HEX[b >> 4] + _HEX[b & 15])
        else:
            out.append(chr(u))
    out.append('"')
    return "".join(out)


def show_text(result, table):
    """The table `tovra show` prints for a result of _core.read_file."""
    _, _, _, _, _, _, _, head, ifeld, dfeld, cfeld, pfeld, _ = result
    lists = (None, ifeld, dfeld, cfeld, pfeld)
    # The head text as the host has it: cut to 78 characters, one blank
    # appended, unless the read failed.
    kteil = b"" if result[0] >= _CANNOT_OPEN else (head or b"")[:78] + b" "
    out = ["KTEIL  " + _quoted(kteil, table) + ("  (no head-text line)" if head is None else "") + "\n"]
    rest = {1: ", the others hold 0", 2: ", the others hold 0", 3: ', the others hold "END_OF_CFELD"',
            4: ", the others hold 0"}
    for section in range(1, 5):
        values, slots = lists[section], _SLOTS[section]
        out.append(f"{_SECTIONS[section]}  {len(values)} of {slots} slots filled"
                   f"{rest[section] if len(values) < slots else ''}\n")
        for i, v in enumerate(values):
            if section == 1:
                shown = str(v)
            elif section == 3:
                shown = _quoted(v, table)
            else:
                shown = _core.real_text(v)
            out.append(f"{i:5d}  {shown}\n")
    return "".join(out)


def _why(result):
    status, _, stop_line, _, _, _, data_file = result[:7]
    if status == _READ_ERROR:
        return "a read error ended the reading"
    if status == _STOPPED:
        return (f"the reader stopped at line {stop_line} "
                "(a section with more values than slots, or a value line before any header)")
    if not data_file:
        return 'not a data file: no "# KTEIL", "# IFELD", "# DFELD", "# CFELD" or "# PFELD" header'
    return None


def _message(result, path):
    """The library's message for the outcome, as the tool shows it."""
    status, _, _, _, kk, max_anz = result[:6]
    if status == _CANNOT_OPEN:
        return f'Kann File "{path}" nicht oeffnen'
    if status == _READ_ERROR:
        return f'Kann File "{path}" nicht lesen'
    if status == _STOPPED:
        return f"Abbruch in KK={kk} wurde MaxAnz={max_anz} \u00fcberschritten"
    return None


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tovra",
        description="Shows data files as 'tovra show' does: the data set as a host reads it, as a table.")
    parser.add_argument("--encoding", default="cp1252",
                        help="code page of the texts: cp1252 (default), cp850, cp437, latin1")
    parser.add_argument("--force", action="store_true", help="show what a host gets of a file not taken whole")
    parser.add_argument("files", nargs="+", metavar="FILE")
    args = parser.parse_args(argv)
    try:
        table = _decoding_table(_code_page(args.encoding))
    except ValueError as e:
        parser.error(str(e))

    stdout = sys.stdout.buffer
    status = 0
    for name in args.files:
        shown = "(standard input)" if name == "-" else name
        if name == "-":
            result = _core.read_file(sys.stdin.buffer.read(), True)
            path = "standard input"
        else:
            result = _core.read_file(os.fsencode(name))
            path = name
        message = _message(result, path)
        if message is not None:
            sys.stdout.flush()
            sys.stderr.write(f"{shown}: TOVRA: {message}\n")
            sys.stderr.flush()
        if result[0] == _CANNOT_OPEN:
            status = max(status, 1)
            continue
        why = _why(result)
        if why is not None and not args.force:
            sys.stderr.write(f"{shown}: error: {why}; nothing written (--force: what a host would get)\n")
            status = 2
            continue
        text = show_text(result, table)
        if len(args.files) > 1:
            text = "".join(f"{shown}: {line}\n" for line in text.split("\n")[:-1])
        try:
            stdout.write(text.encode("utf-8"))
            stdout.flush()
        except BrokenPipeError:
            return 2
    return status


if __name__ == "__main__":
    sys.exit(main())
