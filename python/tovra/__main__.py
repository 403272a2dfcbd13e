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

from . import _CANNOT_OPEN, _READ_ERROR, _STOPPED, _code_page, _core, _folder_files, _said


def _message(status, kk, max_anz, path):
    """The library's message for the outcome, as the tool shows it."""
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
    parser.add_argument("--encoding", default=None,
                        help="code page of the texts: cp1252 (default), cp850, cp437, latin1")
    parser.add_argument("--force", action="store_true", help="show what a host gets of a file not taken whole")
    parser.add_argument("--strict", action="store_true",
                        help="refuse a file that 'tovra check' finds errors in (a host reads it otherwise)")
    parser.add_argument("--glob", default="*.dat", metavar="PATTERN",
                        help="the files a FILE that is a folder stands for (*.dat)")
    parser.add_argument("-r", "--recursive", action="store_true", help="and those of its subfolders")
    parser.add_argument("files", nargs="+", metavar="FILE")
    args = parser.parse_args(argv)
    try:
        args.encoding_given = args.encoding is not None
        code_page = _code_page(args.encoding or "cp1252")
    except ValueError as e:
        parser.error(str(e))

    stdout = sys.stdout.buffer
    status = 0
    files = []
    for name in args.files:
        if name != "-" and os.path.isdir(name):
            found, problems = _folder_files(name, args.glob, args.recursive)
            for problem in problems:
                sys.stderr.write(f"tovra: {_said(problem)}\n")
            if problems:
                status = 1
            files += found
        else:
            files.append(name)
    for name in files:
        shown = "(standard input)" if name == "-" else name
        if name == "-":
            status_of, err, kk, max_anz, why, text, misreads = _core.show(sys.stdin.buffer.read(), True, code_page)
            path = "standard input"
        else:
            status_of, err, kk, max_anz, why, text, misreads = _core.show(
                os.fsencode(name), False, code_page, args.encoding_given)
            path = name
        message = _message(status_of, kk, max_anz, path)
        if message is not None:
            sys.stdout.flush()
            sys.stderr.write(f"{shown}: TOVRA: {message}\n")
            sys.stderr.flush()
        if status_of >= _CANNOT_OPEN:
            what = "open" if status_of == _CANNOT_OPEN else "read"
            sys.stderr.write(f"tovra: cannot {what} {shown}: {os.strerror(err)}\n")
            status = max(status, 1)
            continue
        # What a host reads otherwise than the file says: never in silence.
        for line, misread in misreads:
            sys.stderr.write(f"{shown}:{line}: {'error' if args.strict else 'warning'}: {misread}\n")
        if (why is None or args.force) and misreads and args.strict:
            sys.stderr.write(f"{shown}: error: a host reads it otherwise than it says (see 'tovra check'); "
                             "nothing written (--strict)\n")
            status = 2
            continue
        if why is not None and not args.force:
            sys.stderr.write(f"{shown}: error: {why}; nothing written (--force: what a host would get)\n")
            status = 2
            continue
        if len(files) > 1:
            text = "".join(f"{shown}: {line}\n" for line in text.split("\n")[:-1])
        try:
            stdout.write(text.encode("utf-8"))
            stdout.flush()
        except OSError:  # a closed pipe or a full disk: exit status 2, as the tool
            # Nothing more reaches standard output; the interpreter's own
            # flush at exit must not fail again.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
            return 2
    return status


if __name__ == "__main__":
    sys.exit(main())
