"""python3 -m tovra [--encoding NAME] [--force] [--strict] FILE...
python3 -m tovra table --xlsx OUT FILE...
python3 -m tovra apply FILE.xlsx
python3 -m tovra plot FILE... -o OUT.png|svg|pdf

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

from . import (_CANNOT_OPEN, _READ_ERROR, _STOPPED, Error, _code_page, _core, _folder_files, _said, plot,
               read_excel, read_table, to_excel, write_table)
from ._table import _write_whole


def _message(status, kk, max_anz, path):
    """The library's message for the outcome, as the tool shows it."""
    if status == _CANNOT_OPEN:
        return f'Kann File "{path}" nicht oeffnen'
    if status == _READ_ERROR:
        return f'Kann File "{path}" nicht lesen'
    if status == _STOPPED:
        return f"Abbruch in KK={kk} wurde MaxAnz={max_anz} \u00fcberschritten"
    return None


def _files_of(names, pattern, recursive):
    """The files of the arguments: a folder's by the tool's rules."""
    files = []
    for name in names:
        if os.path.isdir(name):
            found, problems = _folder_files(name, pattern, recursive)
            if problems:
                raise problems[0]
            files += found
        else:
            files.append(name)
    return files


def table_main(argv):
    """python3 -m tovra table --xlsx OUT [--encoding NAME] [--glob PATTERN] [-r] FILE...

    One row per file, as tovra.read_table gives it, into a spreadsheet
    (typed cells: texts stay texts, "0815" too). Needs openpyxl."""
    parser = argparse.ArgumentParser(prog="python3 -m tovra table", description=table_main.__doc__.split("\n\n")[1])
    parser.add_argument("--xlsx", required=True, metavar="OUT", help="the spreadsheet to write")
    parser.add_argument("--encoding", default="cp1252", help="code page of the texts (cp1252)")
    parser.add_argument("--glob", default="*.dat", metavar="PATTERN", help="the files of a folder (*.dat)")
    parser.add_argument("-r", "--recursive", action="store_true", help="and those of its subfolders")
    parser.add_argument("files", nargs="+", metavar="FILE")
    args = parser.parse_args(argv)
    import pandas as pd

    try:
        df = read_table(_files_of(args.files, args.glob, args.recursive), encoding=args.encoding)
        # Named from the spreadsheet's folder, where apply looks for them.
        folder = os.path.dirname(args.xlsx) or "."
        df.index = pd.Index([_core.name_from(folder, f) for f in df.index], name="file", dtype=object)
        to_excel(df, args.xlsx)
    except (OSError, Error, ValueError) as e:
        sys.stderr.write(f"tovra: {e}\n")
        return 1
    return 0


def apply_main(argv):
    """python3 -m tovra apply [-n] [--dir DIR] [--create] [--force] [--anywhere] [--overwrite] [--encoding NAME] FILE.xlsx

    Each row of a spreadsheet as `table --xlsx` writes it (edited) back into
    its file, by the rules of tovra.write_table (those of `tovra apply`)."""
    parser = argparse.ArgumentParser(prog="python3 -m tovra apply", description=apply_main.__doc__.split("\n\n")[1])
    parser.add_argument("-n", "--dry-run", action="store_true", help="print what would change, write nothing")
    parser.add_argument("--dir", help="the folder the file names start from (default: the spreadsheet's)")
    parser.add_argument("--create", action="store_true", help="make a file that does not exist")
    parser.add_argument("--force", action="store_true", help="write files not taken whole or with check errors")
    parser.add_argument("--anywhere", action="store_true", help="write files outside the spreadsheet's folder too")
    parser.add_argument("--overwrite", action="store_true", help="apply rows whose file changed since the table was made")
    parser.add_argument("--encoding", default="cp1252", help="code page of the texts (cp1252)")
    parser.add_argument("table", metavar="FILE.xlsx")
    args = parser.parse_args(argv)
    try:
        # As the cells are: whole numbers as integers, texts as texts, "NA"
        # and "null" too (pandas would make them missing); an empty cell
        # is missing.
        df = read_excel(args.table)
        folder = args.dir if args.dir is not None else (os.path.dirname(args.table) or ".")
        changed = write_table(df, dir=folder, dry_run=args.dry_run, create=args.create, force=args.force,
                              encoding=args.encoding, anywhere=args.anywhere, overwrite=args.overwrite)
    except (OSError, Error, ValueError) as e:
        sys.stderr.write(f"tovra: {e}\n")
        sys.stderr.write("tovra: apply: nothing written\n" if isinstance(e, Error) else "")
        return 1
    for path, changes in changed.items():
        for change in changes or ["a new file"]:
            print(f"{path}: {change}")
    print(f"apply: {len(changed)} {'file' if len(changed) == 1 else 'files'}"
          f"{' would be' if args.dry_run else ''} written")
    return 0


def plot_main(argv):
    """python3 -m tovra plot FILE... -o OUT.png|svg|pdf [--slots RANGE] [--diff REF] [--kind lines|heatmap]

    A picture of data files: for up to 8, each list's values by slot, a
    line a file, its head text in the legend; for more (or a folder), a
    heatmap of slots by files, each slot scaled across the files. Slots a
    file does not fill are gaps. Needs matplotlib."""
    parser = argparse.ArgumentParser(prog="python3 -m tovra plot", description=plot_main.__doc__.split("\n\n")[1])
    parser.add_argument("-o", "--output", required=True, metavar="OUT",
                        help="the picture to write: .png, .svg or .pdf")
    parser.add_argument("--slots", action="append", metavar="RANGE",
                        help='the slots: "DFELD", "DFELD[3]", "DFELD[0:40]" (again for more; default: all filled)')
    parser.add_argument("--diff", metavar="REF", help="plot the differences to the data set of REF")
    parser.add_argument("--kind", choices=("lines", "heatmap"), help="lines up to 8 files, else heatmap")
    parser.add_argument("--encoding", default="cp1252", help="code page of the texts (cp1252)")
    parser.add_argument("--glob", default="*.dat", metavar="PATTERN", help="the files of a folder (*.dat)")
    parser.add_argument("-r", "--recursive", action="store_true", help="and those of its subfolders")
    parser.add_argument("files", nargs="+", metavar="FILE")
    args = parser.parse_args(argv)
    kind = os.path.splitext(args.output)[1].lower().lstrip(".")
    if kind not in ("png", "svg", "pdf"):
        parser.error(f"{args.output}: the picture is a .png, .svg or .pdf file")
    try:
        files = _files_of(args.files, args.glob, args.recursive)
        fig = plot(files, slots=args.slots, diff=args.diff, kind=args.kind, encoding=args.encoding)
        _write_whole(args.output, lambda path: fig.savefig(path, format=kind, dpi=100))
    except (OSError, Error, ValueError) as e:
        sys.stderr.write(f"tovra: {e}\n")
        return 1
    return 0


def main(argv=None):
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv and argv[0] in ("table", "apply", "plot"):
        return {"table": table_main, "apply": apply_main, "plot": plot_main}[argv[0]](argv[1:])
    parser = argparse.ArgumentParser(
        prog="python3 -m tovra",
        description="Shows data files as 'tovra show' does: the data set as a host reads it, as a table.",
        epilog="other commands: 'python3 -m tovra table --xlsx OUT FILE...' (one row per file into a "
               "spreadsheet), 'python3 -m tovra apply FILE.xlsx' (its rows back into their files) and "
               "'python3 -m tovra plot FILE... -o OUT.png' (a picture of the files); each takes --help.")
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
            shown_file = _core.show(sys.stdin.buffer.read(), True, code_page)
            path = "standard input"
        else:
            shown_file = _core.show(os.fsencode(name), False, code_page, args.encoding_given)
            path = name
        status_of, err, kk, max_anz = shown_file["status"], shown_file["errno"], shown_file["kk"], shown_file["max_anz"]
        why, text, misreads = shown_file["why"], shown_file["text"], shown_file["misreads"]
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
        for line, misread, damaged in misreads:
            refused = args.strict or (damaged and not args.force)
            sys.stderr.write(f"{shown}:{line}: {'error' if refused else 'warning'}: {misread}\n")
        if any(damaged for _, _, damaged in misreads) and not args.force:
            sys.stderr.write(f"{shown}: error: the file is damaged; nothing written (--force: what a host would get)\n")
            status = 2
            continue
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
