#!/bin/sh
# The tovra tool's json, write and fmt on every fixture, with what each run
# gave kept for comparison: run once with the Linux tool and once with
# tovra.exe, the two folders must be the same.
#
# Usage: tool_cases.sh SOURCE_DIR OUT_DIR TOOL [LAUNCHER]
#   The fixtures are SOURCE_DIR/tests/fixtures and the example data file
#   SOURCE_DIR/examples/data/example.dat.
#   LAUNCHER runs TOOL (e.g. wine); the tool runs in OUT_DIR/work with
#   relative file names, so its messages do not depend on where it runs.
# For each case OUT_DIR gets CASE.out (standard output), CASE.err
# (standard error), CASE.status and, where the command writes one,
# CASE.dat (the file written, or "(none)").
set -u
fixtures=$1/tests/fixtures
example=$1/examples/data/example.dat
out=$2
tool=$3
launcher=${4:-}
rm -rf "$out"
mkdir -p "$out/work"
cp "$fixtures"/*.dat "$fixtures"/*.json "$example" "$out/work/" || exit 2
cd "$out/work" || exit 2

run() {  # run CASE WRITTEN_FILE TOOL_ARGS...
    name=$1
    written=$2
    shift 2
    rm -f "$written"
    $launcher "$tool" "$@" </dev/null >"../$name.out" 2>"../$name.err"
    echo $? >"../$name.status"
    if [ -n "$written" ]; then
        if [ -f "$written" ]; then mv "$written" "../$name.dat"; else echo "(none)" >"../$name.dat"; fi
    fi
}

for f in *.dat; do
    base=${f%.dat}
    # A file's own code page where its name says it, else the default.
    case $base in cp850*) enc="--encoding cp850" ;; *) enc= ;; esac
    run "json-$base" "" json $enc "$f"
    run "fmt-$base" out.dat fmt "$f" out.dat
done
for j in *.json; do
    base=${j%.json}
    case $base in cp850*) enc="--encoding cp850" ;; *) enc= ;; esac
    run "write-$base" out.dat write $enc "$j" out.dat
done
cd .. && rm -rf work
