#!/usr/bin/env bash
# Runs settings_send_bench of two builds in turns, pinned to the same two
# cores, and prints each one's medians and the ratio of the first to the second.
for arg in "$@"; do
  case "$arg" in
    -h|--help)
      cat <<'USAGE'
Usage: bench/settings/compare.sh BUILD_A BUILD_B [rounds, default 3] [runs, default 15] [cpus, default 0,1]
Runs BUILD_A/bin/settings_send_bench and BUILD_B/bin/settings_send_bench in turns (A B A B ...),
each pinned to the cpus with taskset, inside a private network namespace when the machine allows
one, and prints per round the medians of both and the ratio A/B, then the ratio of the medians of
the rounds. A build of another source tree needs this folder copied into its bench/ and added there.
USAGE
      exit 0 ;;
  esac
done
set -euo pipefail
a=$1 b=$2 rounds=${3:-3} runs=${4:-15} cpus=${5:-0,1}
run() {
  if unshare -n true 2>/dev/null; then
    unshare -n bash -c "ip link set lo up && taskset -c $cpus '$1/bin/settings_send_bench' $runs"
  else
    taskset -c "$cpus" "$1/bin/settings_send_bench" "$runs"
  fi
}
median() { awk -v n="$1" '$1 == n { print $3 }'; }
declare -a am bm ao bo
for r in $(seq "$rounds"); do
  outa=$(run "$a" 2>/dev/null | grep -E '^(movement|objective) ') ; outb=$(run "$b" 2>/dev/null | grep -E '^(movement|objective) ')
  am+=("$(echo "$outa" | median movement)"); ao+=("$(echo "$outa" | median objective)")
  bm+=("$(echo "$outb" | median movement)"); bo+=("$(echo "$outb" | median objective)")
  printf 'round %d  movement A %s B %s A/B %.2f   objective A %s B %s A/B %.2f\n' "$r" \
    "${am[-1]}" "${bm[-1]}" "$(echo "${am[-1]} / ${bm[-1]}" | bc -l)" \
    "${ao[-1]}" "${bo[-1]}" "$(echo "${ao[-1]} / ${bo[-1]}" | bc -l)"
done
mid() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf 'medians of the rounds: movement A %s B %s A/B %.2f   objective A %s B %s A/B %.2f\n' \
  "$(mid "${am[@]}")" "$(mid "${bm[@]}")" "$(echo "$(mid "${am[@]}") / $(mid "${bm[@]}")" | bc -l)" \
  "$(mid "${ao[@]}")" "$(mid "${bo[@]}")" "$(echo "$(mid "${ao[@]}") / $(mid "${bo[@]}")" | bc -l)"
