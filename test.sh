#!/usr/bin/env bash
# Builds the three dist/ folders and runs every test, on a fresh Debian
# bookworm machine: installs what is missing, then
#   native build, unit tests and install      -> dist/linux-x86_64
#   the same tests under ASan + UBSan, and under valgrind
#   32-bit Windows DLL, static check           -> dist/windows-x86
#   64-bit Windows DLL, end to end under wine64 -> dist/windows-x64
#   32-bit Windows DLL, end to end under wine32 in a qemu VM (tests/vm/)
#   bounded fuzzing of the reader and the round trip
#   the example host against the installed package, the packages; the
#   native tests include the tool's tests and a smoke run of the benchmarks,
#   and, in both builds, the Python module's pytest suite
#   the Python package installed with pip in a new virtual environment
#   a table through a real spreadsheet (LibreOffice, headless) and back, on
#   an English and a German LibreOffice, and tables of the Windows tool
#   applied on Linux and the other way round
# Every stage runs; the script fails if any stage failed.
#
#   ./test.sh                 every stage (as CI runs it)
#   ./test.sh STAGE...        only the stages named (./test.sh --list names
#                             them); a stage finds what earlier ones built
#                             (wine64 needs windows-x64, vm windows-x86)
#
# Environment: TOVRA_FUZZ_SECONDS (default 60 per target).
set -uo pipefail
cd "$(dirname "$0")"
chosen=("$@")
stage_names=(native sanitized valgrind windows-x86 dll32-check windows-x64 wine64 vm packages python-pip
             spreadsheet spreadsheet-wine64 fuzz example-host)
if [ "${1:-}" = --list ]; then
    printf '%s\n' "${stage_names[@]}"
    exit 0
fi
for name in "${chosen[@]}"; do
    if ! printf '%s\n' "${stage_names[@]}" | grep -qx -- "$name"; then
        echo "test.sh: no stage '$name' (./test.sh --list)" >&2
        exit 2
    fi
done
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake make g++ python3 libgtest-dev libbenchmark-dev clang libclang-rt-14-dev llvm-14
          valgrind g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 nlohmann-json3-dev locales
          pkg-config file zip unzip dpkg-dev acl python3-dev pybind11-dev python3-pybind11 python3-pytest
          python3-pandas python3-numpy python3-venv python3-setuptools python3-pip
          python3-dask python3-distributed python3-openpyxl python3-hypothesis python3-matplotlib
          libreoffice-calc-nogui)
scripts/install-packages.sh "${packages[@]}" || exit 1
# A locale with a decimal comma, for the test that the files never use one.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf'; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "note: no de_DE locale could be made"
fi

passed=0
failed=0
failures=()
stage() {  # stage KEY NAME COMMAND...
    local key=$1 name=$2
    shift 2
    if [ "${#chosen[@]}" -gt 0 ] && ! printf '%s\n' "${chosen[@]}" | grep -qx -- "$key"; then
        return 0
    fi
    echo
    echo "== $name"
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        failures+=("$name")
        echo "!! stage failed: $name"
    fi
}

native() {
    cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_WERROR=ON >/dev/null &&
        cmake --build build/native -j"$jobs" &&
        rm -rf dist/linux-x86_64 &&
        cmake --install build/native --prefix dist/linux-x86_64 >/dev/null &&
        ctest --test-dir build/native --output-on-failure -j"$jobs"
}

sanitized() {
    cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DTOVRA_WERROR=ON -DTOVRA_SANITIZE=ON -DTOVRA_BENCH=OFF \
        >/dev/null &&
        cmake --build build/asan -j"$jobs" &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
            ctest --test-dir build/asan --output-on-failure -j"$jobs"
}

valgrind_run() {
    cmake -S . -B build/valgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_WERROR=ON -DTOVRA_BENCH=OFF \
        -DTOVRA_TOOL=OFF >/dev/null &&
        cmake --build build/valgrind -j"$jobs" --target tovra_tests tovra_fault_tests &&
        tests/valgrind.sh build/valgrind
}

packages_made() {  # the .deb of the Linux build and a zip of each Windows build
    local build
    for build in native win-x86 win-x64; do
        rm -rf "build/$build/packages"
        (cd "build/$build" && cpack --config CPackConfig.cmake >/dev/null) || return 1
    done
    ls build/native/packages/*.deb build/win-x86/packages/*.zip build/win-x64/packages/*.zip || return 1
    local deb zip
    deb=$(dpkg-deb -c build/native/packages/*.deb) && zip=$(unzip -l build/win-x86/packages/*.zip) || return 1
    grep -q 'usr/bin/tovra$' <<<"$deb" && grep -q 'usr/lib/cmake/tovra/tovraConfig.cmake$' <<<"$deb" &&
        grep -q 'bin/TOVRA.dll$' <<<"$zip" && grep -q 'lib/libTOVRA.dll.a$' <<<"$zip" &&
        grep -q 'doc/tovra/LICENSE$' <<<"$deb" && grep -q 'doc/tovra/LICENSE$' <<<"$zip" &&
        grep -q 'usr/lib/python3/dist-packages/tovra/__init__.py$' <<<"$deb"
}

python_package() {  # pip install of python/ into a new venv, offline; the example; a short benchmark
    local venv=build/py-venv
    rm -rf "$venv" dist/python &&
        /usr/bin/python3 -m venv --system-site-packages "$venv" &&
        TOVRA_WERROR=1 "$venv/bin/pip" install --no-index --no-build-isolation ./python >/dev/null &&
        "$venv/bin/python" -c "import tovra; print(tovra.read('examples/data/example.dat'))" &&
        "$venv/bin/python" examples/python/example.py "$(mktemp -d)" &&
        "$venv/bin/python" python/bench/read_table.py --files 2000 --repeat 1 --check &&
        mkdir -p dist/python && cp -r build/native/python/tovra dist/python/
}

windows() {  # windows TOOLCHAIN BUILD DIST
    cmake -S . -B "build/$2" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw-$1.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DTOVRA_WERROR=ON >/dev/null &&
        cmake --build "build/$2" -j"$jobs" &&
        rm -rf "dist/$3" &&
        cmake --install "build/$2" --prefix "dist/$3" >/dev/null
}

stage native "native build and tests" native
stage sanitized "tests under AddressSanitizer and UndefinedBehaviorSanitizer" sanitized
stage valgrind "tests under valgrind memcheck" valgrind_run
stage windows-x86 "32-bit Windows DLL" windows i686 win-x86 windows-x86
stage dll32-check "32-bit DLL static check" tests/windows/check_dll32.sh dist/windows-x86
stage windows-x64 "64-bit Windows DLL" windows x86_64 win-x64 windows-x64
stage wine64 "64-bit DLL under wine64" tests/windows/run_wine_tests.sh build/win-x64 dist/windows-x64
stage vm "32-bit DLL under wine32 in a VM" tests/vm/run_vm_tests.sh dist/windows-x86 build/vm
stage packages "packages (.deb, zips)" packages_made
stage python-pip "Python package with pip" python_package
stage spreadsheet "spreadsheet round trip (LibreOffice)" env PYTHONPATH="$root/build/native/python" \
    /usr/bin/python3 tests/spreadsheet/roundtrip.py build/native/tools/tovra
stage spreadsheet-wine64 "spreadsheet round trip with tovra.exe under wine64" env LC_ALL=C.UTF-8 WINEDEBUG=-all \
    WINEPREFIX="$root/build/win-x64/wineprefix" PYTHONPATH="$root/build/native/python" \
    /usr/bin/python3 tests/spreadsheet/roundtrip.py "$(command -v wine64 || echo /usr/lib/wine/wine64)" \
    dist/windows-x64/bin/tovra.exe --other build/native/tools/tovra
stage fuzz "bounded fuzzing" fuzz/run.sh "${TOVRA_FUZZ_SECONDS:-60}"
stage example-host "example host against dist/linux-x86_64" env TOVRA_WERROR=1 sh examples/run.sh "$root/dist/linux-x86_64"

echo
if [ "$failed" -gt 0 ]; then
    printf 'failed stage: %s\n' "${failures[@]}"
fi
echo "test.sh stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
