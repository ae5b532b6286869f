#!/usr/bin/env bash
# Whole runs beside the least possible I/O and beside LAPACK: builds Release,
# makes similarity-like inputs, times each process (best of REPEATS) and
# prints the ratios; then jadiag alone on the same matrices (straightforward
# reference, optimised on one thread and with its default threads) beside
# LAPACK's dsyevd; then the threads beside their bound: the larger of the
# element updates' one-thread time shared by the processors (the one-thread
# time less its angle chains) and the angle arithmetic alone with
# neighbouring pivot rows' chains interleaved (qsm_jadiag_bound).
#
#   bench/compare.sh [ORDERS...]        default orders: 151 1000
#   REPEATS=5 BUILD_DIR=... WORK_DIR=... bench/compare.sh 151
#   REFERENCE_MAX=2000 bench/compare.sh 2000   the reference takes minutes there
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/compare}
work=${WORK_DIR:-$(mktemp -d)}
repeats=${REPEATS:-5}
reference_max=${REFERENCE_MAX:-1000}
orders=("$@")
[ ${#orders[@]} -eq 0 ] && orders=(151 1000)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQSM_TESTS=OFF -DQSM_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target qsmrefine qsm_make_matrix qsm_minimal_io qsm_jadiag_time qsm_jadiag_bound >/dev/null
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b + 0 <= 0) print "-"; else printf "%.2f", a / b }'; }

declare -A lapack_calls one_times team_times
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
    lapack_calls[$n]=$lapack_call
    lapack_run=$(best_of "$build/bench/qsm_lapack_eig" "$dir/QSM_Z_A.txt")
  fi
  printf '%6s %10s %10s %8s %10s %10s %10s %8s %8s\n' "$n" "$program" "$minimal" "$(ratio "$program" "$minimal")" \
    "$lapack_call" "$lapack_run" "$(awk -v b="$size_z" 'BEGIN { printf "%.1f", b / 1e6 }')" \
    "$(awk -v b="$((size_r + size_c))" 'BEGIN { printf "%.1f", b / 1e6 }')" "$(ratio "$program" "$lapack_run")"
done
echo "program: whole run of qsmrefine; minimal_io: reads the input, writes two files of the outputs' sizes;"
echo "dsyevd: LAPACK call alone (eigenvalues only); dsyevd_run: that program as a process (parses the input too)."
echo
threads=$(nproc)
[ "$threads" -gt 8 ] && threads=8
[ "$threads" -lt 1 ] && threads=1
printf '%6s %12s %10s %10s %8s %10s %9s %9s %9s %9s\n' N straight one_thread threads count dsyevd \
  ref/one ref/thr one/dsyevd thr/dsyevd
for n in "${orders[@]}"; do
  dir=$work/n$n
  with_reference=1
  [ "$n" -gt "$reference_max" ] && with_reference=0
  jadiag_repeats=$repeats
  [ "$n" -ge 1000 ] && jadiag_repeats=1
  read -r straight one team < <("$build/bench/qsm_jadiag_time" "$dir/QSM_Z_A.txt" "$jadiag_repeats" "$with_reference")
  one_times[$n]=$one
  team_times[$n]=$team
  lapack_call=${lapack_calls[$n]:--}
  count=$threads
  [ "$n" -lt 256 ] && count=1
  printf '%6s %12s %10s %10s %8s %10s %9s %9s %9s %9s\n' "$n" "$straight" "$one" "$team" "$count" "$lapack_call" \
    "$(ratio "$straight" "$one")" "$(ratio "$straight" "$team")" "$(ratio "$one" "$lapack_call")" \
    "$(ratio "$team" "$lapack_call")"
done
echo "jadiag alone, seconds: straight: the straightforward reference (skipped above REFERENCE_MAX=$reference_max);"
echo "one_thread / threads: the optimised routine on one thread / with its default threads (count of them);"
echo "the three give the same bits (checked). dsyevd: LAPACK's call, eigenvalues only."
echo
printf '%6s %10s %10s %12s %12s %10s %10s %10s %8s\n' N one_thread threads angle_chain angle_inter updates/P bound thr/bound threads
for n in "${orders[@]}"; do
  dir=$work/n$n
  count=$threads
  [ "$n" -lt 256 ] && count=1
  read -r chain inter rotations < <("$build/bench/qsm_jadiag_bound" "$dir/QSM_Z_A.txt" 8)
  one=${one_times[$n]}
  team=${team_times[$n]}
  updates=$(awk -v one="$one" -v chain="$chain" -v p="$count" 'BEGIN { u = one - chain; if (u < 0) u = 0; printf "%.4f", u / p }')
  bound=$(awk -v u="$updates" -v i="$inter" 'BEGIN { printf "%.4f", (u > i) ? u : i }')
  printf '%6s %10s %10s %12s %12s %10s %10s %10s %8s\n' "$n" "$one" "$team" "$chain" "$inter" "$updates" "$bound" \
    "$(ratio "$team" "$bound")" "$count"
done
echo "angle_chain: every rotation's angle arithmetic, pivot row after pivot row (a chain of dependent divisions"
echo "and square roots); angle_inter: the same with 8 neighbouring pivot rows' chains interleaved;"
echo "updates/P: the one-thread time less angle_chain, shared by the threads; bound: the larger of the two."
