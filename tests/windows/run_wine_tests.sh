#!/usr/bin/env bash
# Runs the 64-bit TOVRA.dll end to end under wine64: the host program that
# loads it with LoadLibraryA, and a host linked against its import library.
# One wine server is kept running for the whole run and stopped at the end.
# Usage: run_wine_tests.sh BUILD_DIR DIST_DIR   (the x86_64 cross build)
set -eu
build=$(cd "${1:?usage: run_wine_tests.sh BUILD_DIR DIST_DIR}" && pwd)
dist=$(cd "${2:?usage: run_wine_tests.sh BUILD_DIR DIST_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.tovra-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    touch "$WINEPREFIX/.tovra-ready"
fi
# Wait for a server still running from the set-up, then start one that
# stays for the whole run.
"$wineserver" -w 2>/dev/null || true
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT

run=$build/wine-run
rm -rf "$run"
mkdir -p "$run/work" "$run/expected"
cp "$dist/bin/TOVRA.dll" "$run/"
# The files the host must write: its own expected ones and the example data
# file.
cp "$here/expected/"*.dat "$here/../../examples/data/example.dat" "$run/expected/"
cp "$build/tests/windows/tovra_wine_host.exe" "$build/tests/windows/tovra_link_host.exe" "$run/"

status=0
(cd "$run" && "$wine" tovra_wine_host.exe 'TOVRA.dll' 'expected' 'work') || status=1
# The linked host writes and reads host.dat next to it and returns 0.
if (cd "$run" && "$wine" tovra_link_host.exe); then
    if cmp -s "$run/host.dat" <(printf '# KTEIL\r\n           head\r\n# IFELD\r\n# DFELD\r\n# CFELD\r\n# PFELD\r\n# END '); then
        echo "linked host: 1 passed, 0 failed"
    else
        echo "linked host: 0 passed, 1 failed (host.dat differs)"
        status=1
    fi
else
    echo "linked host: 0 passed, 1 failed (exit status)"
    status=1
fi
# Saves and reads at once from three processes: every read a whole data
# set of one save, every save done.
hammer=$run/work/shared.dat
(cd "$run" && "$wine" tovra_wine_host.exe --hammer TOVRA.dll 'work\shared.dat' 0 1 >/dev/null) || status=1
pids=()
for who in 1 0 0; do
    (cd "$run" && "$wine" tovra_wine_host.exe --hammer TOVRA.dll 'work\shared.dat' 6 $who) &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
ls "$run/work" | grep -q tovra- && { echo "concurrent saves left a temporary file"; status=1; }
[ -s "$hammer" ] || status=1
# The same on a file with a second hard link, which every save writes in
# place under its lock (LockFileEx) and through its journal: the writer
# saves through one name, the readers read the other.
ln "$hammer" "$run/work/linked.dat"
pids=()
for who in 2 0 0; do
    name='work\shared.dat'
    [ "$who" = 2 ] && name='work\linked.dat'
    (cd "$run" && "$wine" tovra_wine_host.exe --hammer TOVRA.dll "$name" 6 $who) &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$(stat -c %h "$hammer")" = 2 ] || { echo "the hard-linked file was replaced, not written in place"; status=1; }
ls "$run/work" | grep -q tovra- && { echo "in-place saves left a temporary file or journal"; status=1; }
# The in-place writer killed (kill -9) at random moments: a reader through
# the other name reads a whole data set and completes the dead writer's
# write from its journal, which is then gone.
journals=0
for round in 1 2 3 4 5 6 7 8 9 10; do
    (cd "$run" && exec "$wine" tovra_wine_host.exe --hammer TOVRA.dll 'work\linked.dat' 60 2 >/dev/null 2>&1) &
    writer=$!
    sleep "1.$((RANDOM % 10))"
    kill -9 "$writer" 2>/dev/null || true
    wait "$writer" 2>/dev/null || true
    journals=$((journals + $(ls "$run/work" | grep -c '\.jnl$' || true)))
    (cd "$run" && "$wine" tovra_wine_host.exe --hammer TOVRA.dll 'work\shared.dat' 0 0) || status=1
    if ls "$run/work" | grep -q '\.jnl$'; then
        echo "round $round: the dead writer's journal stays after a read"
        status=1
    fi
done
echo "killed in-place saves: $journals of 10 kills left a journal, each completed by the next read"
# The tool expands wildcards itself (no shell does on Windows) and takes a
# folder as its data files.
mkdir -p "$run/runs"
for name in run0001.dat run0002.dat other.dat notes.csv; do cp "$here/../../examples/data/example.dat" "$run/runs/$name"; done
cp "$dist/bin/tovra.exe" "$run/"
tool_case() {  # tool_case EXPECTED_FILES ARGS...
    local want=$1
    shift
    local got
    got=$(cd "$run" && "$wine" tovra.exe table --format jsonl "$@" | sed -n 's/^{"file":"\([^"]*\)".*/\1/p' | tr '\n' ' ')
    if [ "$got" = "$want" ]; then
        echo "tool: table $*: passed"
    else
        echo "tool: table $*: got '$got', expected '$want'"
        status=1
    fi
}
# A table names the files with "/" between folders, however they were named.
tool_case 'runs/run0001.dat runs/run0002.dat ' 'runs\run000*.dat'
tool_case 'runs/run0002.dat ' 'runs\run?002.DAT'
tool_case 'runs/other.dat runs/run0001.dat runs/run0002.dat ' 'runs'
# apply under Windows: a table's edited row back into its file; rows that
# lead out of the table's folder, or name one file twice (another case),
# refuse the whole table.
mkdir -p "$run/apply"
cp "$here/../../examples/data/example.dat" "$run/apply/a.dat"
cp "$here/../../examples/data/example.dat" "$run/apply/b.dat"
(cd "$run/apply" && "$wine" ../tovra.exe table a.dat b.dat >t.csv) || status=1
sed -i 's/,Test,7,/,Test,9,/' "$run/apply/t.csv"
got=$(cd "$run/apply" && "$wine" ../tovra.exe apply t.csv | tr -d '\r')
if [ "$got" = "$(printf 'a.dat: IFELD[0]: 7 -> 9\nb.dat: IFELD[0]: 7 -> 9\napply: 2 files written, 0 unchanged')" ]; then
    echo "tool: apply: passed"
else
    echo "tool: apply: got '$got'"
    status=1
fi
printf 'file,IFELD[0]\r\n..\\x.dat,1\r\nC:\\windows\\win.ini,1\r\n.\\a.dat,3\r\nA.DAT,4\r\n' >"$run/apply/h.csv"
err=$(cd "$run/apply" && "$wine" ../tovra.exe apply --create h.csv 2>&1 >/dev/null | tr -d '\r')
if grep -q '^\.\.\\x\.dat: error: outside the folder' <<<"$err" &&
    grep -q '^C:\\windows\\win\.ini: error: outside the folder' <<<"$err" &&
    grep -q '^A\.DAT: error: a file that another row names too' <<<"$err" && [ ! -e "$run/x.dat" ] &&
    grep -q 'IFELD(  0) 9' "$run/apply/a.dat"; then
    echo "tool: apply of hostile rows: refused, nothing written"
else
    echo "tool: apply of hostile rows: $err"
    status=1
fi
# Names outside the ANSI code page: the tool takes its arguments and lists
# folders in UTF-16 and writes every name as UTF-8 (tables, messages), so
# that a table's names lead back to their files; a table names them with
# "/" between folders, as on every system.
mkdir -p "$run/uni/Werk Süd" "$run/uni/Łódź"
cp "$here/../../examples/data/example.dat" "$run/uni/Werk Süd/a.dat"
cp "$here/../../examples/data/example.dat" "$run/uni/Łódź/łódź.dat"
uni_ok=1
(cd "$run/uni" && LC_ALL=C.UTF-8 "$wine" ../tovra.exe table 'Werk Süd' 'Łódź\łódź.dat' >t.csv) || uni_ok=0
grep -q '^"\?Werk Süd/a\.dat"\?,' "$run/uni/t.csv" && grep -q '^"\?Łódź/łódź\.dat"\?,' "$run/uni/t.csv" &&
    iconv -f UTF-8 -t UTF-8 "$run/uni/t.csv" >/dev/null || uni_ok=0
sed -i 's/,Test,7,/,Test,9,/' "$run/uni/t.csv"
(cd "$run/uni" && LC_ALL=C.UTF-8 "$wine" ../tovra.exe apply t.csv >/dev/null) || uni_ok=0
grep -q 'IFELD(  0) 9' "$run/uni/Werk Süd/a.dat" && grep -q 'IFELD(  0) 9' "$run/uni/Łódź/łódź.dat" || uni_ok=0
(cd "$run/uni" && LC_ALL=C.UTF-8 "$wine" ../tovra.exe json 'Łódź\łódź.dat' >j.json &&
    LC_ALL=C.UTF-8 "$wine" ../tovra.exe write j.json 'Łódź\neu.dat') || uni_ok=0
cmp -s "$run/uni/Łódź/neu.dat" "$run/uni/Łódź/łódź.dat" || uni_ok=0
err=$(cd "$run/uni" && LC_ALL=C.UTF-8 "$wine" ../tovra.exe show 'Łódź\fehlt.dat' 2>&1 >/dev/null | tr -d '\r')
grep -q 'Łódź\\fehlt\.dat' <<<"$err" || uni_ok=0
ls "$run/uni/Łódź" | grep -q tovra- && uni_ok=0
if [ $uni_ok = 1 ]; then
    echo "tool: names outside the code page: table, apply, json, write, messages in UTF-8: passed"
else
    echo "tool: names outside the code page: failed ($err)"
    ls -la "$run/uni" "$run/uni/Łódź"
    cat "$run/uni/t.csv"
    status=1
fi
exit $status
