#!/bin/sh
# Runs inside the VM (as the job of guest-init.sh): everything that needs
# the 32-bit TOVRA.dll running, under wine32 with the prefix in the image.
# run_vm_tests.sh builds the programs on the host and sets
#   RUN       its run folder (programs in RUN/bin, results go to RUN/vm)
#   DIST      dist/windows-x86
#   ROOT      the source tree
#   SEED, COUNT   for the differential round trip
# The same paths hold inside and outside the VM (9p shares). What is
# compared with the Linux library's results is compared on the host.
# Prints one line per part and exits nonzero if any part failed.
#
# Two lanes run side by side (the VM has two CPUs): the programs that show
# message boxes, one after the other, since each closes every box titled
# "TOVRA" that it finds; and the programs that show none.
set -u
: "${RUN:?}" "${DIST:?}" "${ROOT:?}" "${SEED:?}" "${COUNT:?}"
out=$RUN/vm
mkdir -p "$out"
failed=0
t=$(date +%s)
part() {  # part NAME STATUS: the part that began at $t
    took="$(($(date +%s) - t)) s"
    if [ "$2" -eq 0 ]; then echo "ok   $1 ($took)"; else echo "FAIL $1 (status $2, $took)"; failed=1; fi
    t=$(date +%s)
}
# Z: is the root of the file system in wine.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

start=$(date +%s)
wineserver64 -p  # one server for every run below

# Programs and the DLL in a local folder (tmpfs): the library's files are
# written and replaced there, not over 9p.
w=/tmp/w
mkdir -p "$w"
cp "$RUN"/bin/*.exe "$DIST/bin/TOVRA.dll" "$DIST/bin/tovra.exe" "$w/"
cd "$w" || exit 2
wine cmd /c exit 0  # the first start of wine, apart from the parts
part "wine started" $?

# ---- lane 2: no message boxes --------------------------------------------
quiet_lane() {
    failed=0
    t=$(date +%s)
    mkdir -p "$w/quiet" && cd "$w/quiet" || return 2

    # The host linked against libTOVRA.dll.a: writes host.dat beside it.
    wine ../link_host32.exe
    s=$?
    [ $s -eq 0 ] && { printf '# KTEIL\r\n           head\r\n# IFELD\r\n# DFELD\r\n# CFELD\r\n# PFELD\r\n# END ' |
                          cmp - host.dat || s=99; }
    part "host linked against libTOVRA.dll.a" $s

    # The MSVC-style host (clang-cl, lld-link, TOVRA.lib).
    if [ -f ../msvc_host_x86.exe ]; then
        wine ../msvc_host_x86.exe
        s=$?
        [ $s -eq 0 ] && { cmp "$RUN/msvc-expected.dat" msvc.dat || s=99; }
    else
        echo "msvc_host_x86.exe was not built"
        s=98
    fi
    part "clang-cl host linked by lld-link against TOVRA.lib (exit status 0: all values)" $s

    # The 32-bit tool on the fixtures: results compared on the host.
    sh "$ROOT/tests/vm/tool_cases.sh" "$ROOT" /tmp/tool "$w/tovra.exe" wine
    s=$?
    cp -r /tmp/tool "$out/tool"
    part "tovra.exe on the fixtures ran" $s
    return $failed
}
quiet_lane >/tmp/quiet.log 2>&1 &
quiet=$!

# ---- lane 1: message boxes ---------------------------------------------------
mkdir -p work cc /tmp/diff
# The Wine host, built 32-bit.
wine wine_host32.exe TOVRA.dll "$(winpath "$RUN/expected")" work
part "32-bit Wine host" $?

# The calling convention through the assembly shim.
wine callconv_host.exe TOVRA.dll cc
part "calling convention (ESP at 0/4/8/12 mod 16)" $?

# The differential round trip: results compared on the host.
wine diff_driver.exe "$(winpath /tmp/diff)" "$COUNT" "$SEED"
s=$?
cp -r /tmp/diff "$out/diff"
part "differential round trip ran ($COUNT cases)" $s

wait $quiet || failed=1
cat /tmp/quiet.log
wineserver64 -k
echo "in the VM: $(($(date +%s) - start)) s"
exit $failed
