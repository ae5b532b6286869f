#!/usr/bin/env bash
# Whole runs beside the least possible I/O and beside LAPACK: builds Release,
# makes similarity-like inputs, times each process (best of REPEATS) and
# prints the ratios.
#
#   bench/compare.sh [ORDERS...]        default orders: 151 1000
#   REPEATS=5 BUILD_DIR=... WORK_DIR=... bench/compare.sh 151
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/compare}
work=${WORK_DIR:-$(mktemp -d)}
repeats=${REPEATS:-5}
orders=("$@")
[ ${#orders[@]} -eq 0 ] && orders=(151 1000)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQSM_TESTS=OFF -DQSM_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target qsmrefine qsm_make_matrix qsm_minimal_io >/dev/null
have_lapack=0
if cmake --build "$build" -j2 --target qsm_lapack_eig >/dev/null 2>&1; then have_lapack=1; fi

# Best wall time of a command over the repeats, in seconds.
best_of() {
  local best="" start end took
  for ((i = 0; i < repeats; ++i)); do
    start=$(date +%s%N)
    "$@" </dev/null >/dev/null 2>&1
    end=$(date +%s%N)
    took=$(( end - start ))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)   repeats: $repeats   work: $work"
printf '%6s %10s %10s %8s %10s %10s %10s %8s %8s\n' N program minimal_io ratio dsyevd dsyevd_run in_MB out_MB prog/dsyevd
for n in "${orders[@]}"; do
  dir=$work/n$n
  "$build/bench/qsm_make_matrix" "$n" "$dir"
  (cd "$dir" && "$build/src/qsmrefine" </dev/null >stdout.txt 2>stderr.txt)
  size_r=$(stat -c %s "$dir/QSM_R_A.txt")
  size_c=$(stat -c %s "$dir/QSM_C_A.txt")
  size_z=$(stat -c %s "$dir/QSM_Z_A.txt")
  run_repeats=$repeats
  program=$(cd "$dir" && best_of "$build/src/qsmrefine")
  minimal=$(best_of "$build/bench/qsm_minimal_io" "$dir/QSM_Z_A.txt" "$dir/min_R.txt" "$size_r" "$dir/min_C.txt" "$size_c")
  lapack_call=- lapack_run=-
  if [ $have_lapack -eq 1 ]; then
    lapack_call=$("$build/bench/qsm_lapack_eig" "$dir/QSM_Z_A.txt" "$repeats" 2>/dev/null)
    lapack_run=$(best_of "$build/bench/qsm_lapack_eig" "$dir/QSM_Z_A.txt")
  fi
  printf '%6s %10s %10s %8s %10s %10s %10s %8s %8s\n' "$n" "$program" "$minimal" "$(ratio "$program" "$minimal")" \
    "$lapack_call" "$lapack_run" "$(awk -v b="$size_z" 'BEGIN { printf "%.1f", b / 1e6 }')" \
    "$(awk -v b="$((size_r + size_c))" 'BEGIN { printf "%.1f", b / 1e6 }')" "$(ratio "$program" "$lapack_run")"
done
echo "program: whole run of qsmrefine; minimal_io: reads the input, writes two files of the outputs' sizes;"
echo "dsyevd: LAPACK call alone (eigenvalues only); dsyevd_run: that program as a process (parses the input too)."
