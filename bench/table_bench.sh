#!/usr/bin/env bash
# `tovra table` over many full data files in one call, named one by one
# (a shell's *.dat) and as their folder, as files per second, and `tovra
# apply` of the unchanged table, beside the library's own load of one such
# file (tovra_bench).
#   bench/table_bench.sh TOVRA_TOOL TOVRA_BENCH [FILES]   (FILES: 20000)
# Target: at least 10,000 files per second on these machines.
set -euo pipefail
tool=${1:?usage: table_bench.sh TOVRA_TOOL TOVRA_BENCH [FILES]}
bench=${2:?usage: table_bench.sh TOVRA_TOOL TOVRA_BENCH [FILES]}
count=${3:-20000}
dir=$(mktemp -d "${TMPDIR:-/tmp}/tovra-table-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT

# One full data set: every slot filled, reals with six decimals.
{
    printf '{"KTEIL": "full data set for the table benchmark", "IFELD": [1, -2, 3, -4, 5], "DFELD": ['
    for i in $(seq 0 169); do printf '%s%d.%06d' "$([ "$i" = 0 ] || echo ,)" $((i * 37 - 3000)) $((i * 7919 % 1000000)); done
    printf '], "CFELD": ['
    for i in $(seq 0 9); do printf '%s"text number %d of the list"' "$([ "$i" = 0 ] || echo ,)" "$i"; done
    printf '], "PFELD": ['
    for i in $(seq 0 14); do printf '%s%d.25' "$([ "$i" = 0 ] || echo ,)" "$i"; done
    printf ']}\n'
} >"$dir/full.json"
mkdir "$dir/files"
"$tool" write "$dir/full.json" "$dir/files/f00000.dat"
for i in $(seq 1 $((count - 1))); do cp "$dir/files/f00000.dat" "$dir/files/f$(printf %05d "$i").dat"; done

cd "$dir/files"
rate_of() {  # rate_of ARGS...: the best of 3 runs of tovra table ARGS, in files/s
    local best=0 run start end rate rows
    for run in 1 2 3; do
        start=$(date +%s%N)
        "$tool" table --no-progress "$@" >"$dir/table.csv"
        end=$(date +%s%N)
        rate=$((count * 1000000000 / (end - start)))
        [ "$rate" -gt "$best" ] && best=$rate
    done
    rows=$(($(wc -l <"$dir/table.csv") - 1))
    [ "$rows" -eq "$count" ] || { echo "table has $rows rows, want $count" >&2; exit 1; }
    echo "$best"
}
best=$(rate_of ./*.dat)
folder=$(rate_of .)
# apply of the unchanged table: every file loaded and checked, none written.
# The table names the files from its own folder, where apply looks.
"$tool" table --no-progress . >"$dir/table.csv"
apply_rate=0
for run in 1 2 3; do
    start=$(date +%s%N)
    "$tool" apply "$dir/table.csv" >"$dir/apply.out"
    end=$(date +%s%N)
    rate=$((count * 1000000000 / (end - start)))
    [ "$rate" -gt "$apply_rate" ] && apply_rate=$rate
    grep -q "^apply: 0 files written, $count unchanged" "$dir/apply.out" || { cat "$dir/apply.out"; exit 1; }
done

# apply of a table whose every row changes the head text: every file
# checked, staged beside itself, then replaced.
changed_rate=0
for run in 1 2 3; do
    "$tool" table --no-progress . >"$dir/table.csv"
    sed -i "s/,full data set for the table benchmark,/,edited in run $run,/; s/,edited in run $((run - 1)),/,edited in run $run,/" \
        "$dir/table.csv"
    start=$(date +%s%N)
    "$tool" apply "$dir/table.csv" >"$dir/apply.out"
    end=$(date +%s%N)
    rate=$((count * 1000000000 / (end - start)))
    [ "$rate" -gt "$changed_rate" ] && changed_rate=$rate
    grep -q "^apply: $count files written, 0 unchanged" "$dir/apply.out" || { tail -3 "$dir/apply.out"; exit 1; }
done

# The library's own load of such a file, from the benchmarks.
load_us=$("$bench" --benchmark_filter='^load/ReadDataFile' --benchmark_min_time=0.2 --benchmark_color=false 2>/dev/null |
    sed 's/\x1b\[[0-9;]*m//g' | awk '$1 ~ /^load\/ReadDataFile/ {v = $2; if ($3 == "ns") v /= 1000; if ($3 == "ms") v *= 1000; print v; exit}')
load_rate=$(awk -v us="$load_us" 'BEGIN {printf "%d", 1e6 / us}')
echo "tovra table, $count full data files in one call: $best files/s (best of 3; target >= 10000)"
echo "tovra table FOLDER, the same $count files as their folder: $folder files/s (target >= 10000)"
echo "tovra apply of that table unchanged: $apply_rate rows/s, nothing written (best of 3; target >= 10000)"
echo "tovra apply of that table with every row changed: $changed_rate files/s written (best of 3)"
echo "library load (tovra_bench load/ReadDataFile): $load_us us a file, $load_rate files/s"
awk -v t="$best" -v l="$load_rate" 'BEGIN {printf "ratio table / load: %.2f\n", t / l}'
