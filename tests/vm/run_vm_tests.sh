#!/usr/bin/env bash
# Runs the 32-bit TOVRA.dll: this machine's kernel cannot execute 32-bit
# code, so a small Linux VM (qemu) with wine32 does. Inside, against
# DIST_X86_DIR: the Wine host built 32-bit, the host linked against
# libTOVRA.dll.a, the calling-convention check, a host compiled by clang-cl
# and linked by lld-link against TOVRA.lib, the differential round trip and
# tovra.exe on the fixtures. Here, outside: the same round trip and tool
# runs with the Linux library and tool, compared with what the VM gave, and
# the 64-bit clang-cl/lld-link host under wine64.
#
# Usage: run_vm_tests.sh DIST_X86_DIR BUILD_DIR
#   BUILD_DIR/vm-tests gets the programs, the VM's console and the results.
#   dist/linux-x86_64 and dist/windows-x64 are taken beside DIST_X86_DIR
#   (TOVRA_LINUX_DIST, TOVRA_X64_DIST to override).
# The VM image is made on first use and cached (see vm-common.sh): about
# 5 to 6 minutes once, then about 2 minutes per run. Any failure to make or boot
# the VM fails the run. TOVRA_SKIP_VM=1 skips it for quick local runs; it
# is ignored when CI is set.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/vm-common.sh"

if [ "${TOVRA_SKIP_VM:-}" = 1 ]; then
    if [ -n "${CI:-}" ]; then
        echo "vm: TOVRA_SKIP_VM is ignored in CI"
    else
        echo "vm: skipped (TOVRA_SKIP_VM=1)"
        exit 0
    fi
fi
dist=$(cd "${1:?usage: run_vm_tests.sh DIST_X86_DIR BUILD_DIR}" && pwd) || exit 1
mkdir -p "${2:?usage: run_vm_tests.sh DIST_X86_DIR BUILD_DIR}" && build=$(cd "$2" && pwd) || exit 1
linux_dist=${TOVRA_LINUX_DIST:-$(dirname "$dist")/linux-x86_64}
x64_dist=${TOVRA_X64_DIST:-$(dirname "$dist")/windows-x64}
seed=20240611
count=300
run=$build/vm-tests
start=$(date +%s)
status=0
fail() {
    echo "FAIL $*"
    status=1
}
elapsed() { echo "$(($(date +%s) - start)) s"; }

vm_install_host_packages debootstrap qemu-system-x86 e2fsprogs g++-mingw-w64-i686 clang-tools-14 lld-14 llvm-14 \
    wine64 gcc python3 || { echo "FAIL vm: the host packages could not be installed"; exit 1; }

# ---- the image (cached) ------------------------------------------------
image=$(bash "$here/build_image.sh" | tail -n 1)
if [ ! -f "$image/ready" ]; then
    echo "FAIL vm: the VM image could not be made"
    exit 1
fi
echo "vm: image $image ($(elapsed))"

# ---- the programs ----------------------------------------------------------
rm -rf "$run"
mkdir -p "$run/bin" "$run/linux" "$run/vm" "$run/vm-out"
bin=$run/bin
w32cc="i686-w64-mingw32-gcc -std=c99 -O2 -Wall -Wextra -msse2 -mfpmath=sse"
# An MSVC-style host: clang-cl for the MSVC target, lld-link with its
# defaults (SAFESEH for x86), no C run-time, only tovra.h and TOVRA.lib.
build_msvc_host() {  # build_msvc_host TRIPLE DIST OUT
    clang-cl-14 --target="$1" /nologo /O2 /GS- /W4 -I "$2/include" /c /Fo"$3.obj" -- \
        "$root/tests/windows/msvc_host.c" &&
        lld-link-14 /nologo /nodefaultlib /entry:tovra_entry /subsystem:console /out:"$3" "$3.obj" \
            "$2/lib/TOVRA.lib"
}
# Each program on its own, two at a time.
programs=(
    "i686-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -msse2 -mfpmath=sse $root/tests/windows/host.cpp
         -o $bin/wine_host32.exe -static -static-libgcc -static-libstdc++ -luser32"
    "$w32cc -I $dist/include $root/tests/windows/link_host.c -o $bin/link_host32.exe
         $dist/lib/libTOVRA.dll.a -static -static-libgcc"
    "$w32cc $root/tests/windows/callconv_host.c -o $bin/callconv_host.exe -static -static-libgcc -luser32"
    "$w32cc -I $dist/include $root/tests/windows/diff_driver.c -o $bin/diff_driver.exe
         $dist/lib/libTOVRA.dll.a -static -static-libgcc -luser32"
    "gcc -std=c99 -O2 -Wall -Wextra -I $linux_dist/include $root/tests/windows/diff_driver.c
         -o $bin/diff_driver -L $linux_dist/lib -ltovra -Wl,-rpath,$linux_dist/lib"
    "build_msvc_host i686-pc-windows-msvc $dist $bin/msvc_host_x86.exe")
for ((i = 0; i < ${#programs[@]}; i += 2)); do
    pids=()
    for c in "${programs[@]:i:2}"; do
        $c &
        pids+=($!)
    done
    for ((k = 0; k < ${#pids[@]}; ++k)); do
        wait "${pids[k]}" || fail "building: $(echo ${programs[i + k]})"
    done
done
printf '# KTEIL\r\n           MSVC host\r\n# IFELD\r\nIFELD(  0) 7\r\nIFELD(  1) -12\r\nIFELD(  2) 2147483647\r\n# DFELD\r\nDFELD(  0) 1.500000\r\nDFELD(  1) -0.250000\r\nDFELD(  2) 1234.567890\r\n# CFELD\r\nCFELD(  0) abc\r\nCFELD(  1) two words  \r\n# PFELD\r\nDFELD(  0) 0.125000\r\n# END ' \
    >"$run/msvc-expected.dat"
[ -x "$bin/diff_driver" ] || { echo "FAIL vm: nothing to compare with"; exit 1; }
# The files the Wine host must write: its own expected ones and the example
# data file.
mkdir -p "$run/expected" &&
    cp "$root/tests/windows/expected/"*.dat "$root/examples/data/example.dat" "$run/expected/" ||
    { echo "FAIL vm: the expected files could not be copied"; exit 1; }

# ---- outside the VM: Linux results, and the 64-bit MSVC-style host ---------
# Without a controlling terminal (setsid) the library's messages do not
# wait for Enter.
mkdir -p "$run/linux/diff"
setsid -w "$bin/diff_driver" "$run/linux/diff" "$count" "$seed" >/dev/null ||
    fail "the differential round trip on Linux"
sh "$here/tool_cases.sh" "$root" "$run/linux/tool" "$linux_dist/bin/tovra" ||
    fail "the Linux tool on the fixtures"

msvc_x64() {  # under wine64, in the background while the VM runs
    local wine=/usr/lib/wine/wine64
    [ -x "$wine" ] || wine=$(command -v wine64)
    build_msvc_host x86_64-pc-windows-msvc "$x64_dist" "$bin/msvc_host_x64.exe" ||
        { echo "a clang-cl host does not link against $x64_dist/lib/TOVRA.lib"; return 1; }
    export WINEPREFIX=$build/wineprefix-vm-tests WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    if [ ! -f "$WINEPREFIX/.tovra-ready" ]; then
        rm -rf "$WINEPREFIX"
        "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 &&
            touch "$WINEPREFIX/.tovra-ready"
    fi
    local dir=$run/msvc-x64
    mkdir -p "$dir" && cp "$bin/msvc_host_x64.exe" "$x64_dist/bin/TOVRA.dll" "$dir/" || return 1
    (cd "$dir" && "$wine" msvc_host_x64.exe) || { echo "msvc_host_x64.exe: exit status $?"; return 1; }
    cmp "$run/msvc-expected.dat" "$dir/msvc.dat"
}
msvc_x64 >"$run/msvc-x64.log" 2>&1 &
msvc_x64_pid=$!

# ---- the VM ------------------------------------------------------------------
# Shared at the same paths: the source tree, and the run and dist folders
# where they are not inside it.
shares=("$root")
for d in "$run" "$dist"; do
    case $d/ in "$root"/*) ;; *) shares+=("$d") ;; esac
done
cat >"$run/job.sh" <<EOF
RUN='$run' DIST='$dist' ROOT='$root' SEED='$seed' COUNT='$count'
export RUN DIST ROOT SEED COUNT
exec sh '$here/in_vm_job.sh'
EOF
echo "vm: booting ($(elapsed))"
vm_boot "$image" "$run/console.log" 600 snapshot "$run/job.sh" "$run/vm-out" "${shares[@]}"
qemu_status=$?
vm_status=$(cat "$run/vm-out/status" 2>/dev/null)
[ -f "$run/vm-out/job.log" ] && sed 's/^/  vm | /' "$run/vm-out/job.log"
if [ -z "$vm_status" ]; then
    echo "  console (last lines):"
    tail -n 30 "$run/console.log" | sed 's/^/  console | /'
    [ "$qemu_status" = 124 ] && fail "vm: no result within 600 s" || fail "vm: the VM did not boot or the job did not finish (qemu status $qemu_status)"
elif [ "$vm_status" != 0 ]; then
    fail "vm: the job in the VM failed (status $vm_status)"
fi
echo "vm: done ($(elapsed))"

# ---- compared here ---------------------------------------------------------------
if [ -d "$run/vm/diff" ]; then
    python3 "$here/compare_results.py" diff "$run/linux/diff" "$run/vm/diff" || status=1
else
    fail "no differential results from the VM"
fi
if [ -d "$run/vm/tool" ]; then
    python3 "$here/compare_results.py" tool "$run/linux/tool" "$run/vm/tool" || status=1
else
    fail "no tool results from the VM"
fi
if wait "$msvc_x64_pid"; then
    echo "ok   clang-cl x64 host linked by lld-link against TOVRA.lib, under wine64"
else
    sed 's/^/  /' "$run/msvc-x64.log"
    fail "clang-cl x64 host linked by lld-link against TOVRA.lib, under wine64"
fi
echo "vm tests: $([ $status -eq 0 ] && echo passed || echo FAILED) in $(elapsed)"
exit $status
