#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`, clang with libFuzzer, AddressSanitizer
# and UBSan) and runs each one on its committed corpus in fuzz/corpus/<target>
# plus the new inputs it makes. Exits non-zero when any target finds a crash,
# a hang, an out-of-memory or a broken property; the input that did it is kept
# in build/fuzz/findings/<target>/.
#
#   scripts/fuzz.sh              about 30 seconds in all (what CI runs), from a fixed seed
#   scripts/fuzz.sh SECONDS      that many seconds in all, shared by the targets
#   scripts/fuzz.sh --long       a campaign of 10 minutes per target, from a random seed
#
# New inputs go to a scratch folder; to keep the useful ones, merge them into
# the corpus: build/fuzz/fuzz/<target> -merge=1 fuzz/corpus/<target> <folder>.
set -euo pipefail
cd "$(dirname "$0")/.."

total=30
per_target=""
# The short runs start from a fixed seed, so that a run on unchanged code walks
# the same inputs and CI stays repeatable; a long campaign explores at random.
seed=1
case "${1:-}" in
  --long) per_target=600; seed=0 ;;
  "") ;;
  *[!0-9]*) echo "usage: $0 [SECONDS | --long]" >&2; exit 2 ;;
  *) total=$1 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

targets=()
for binary in build/fuzz/fuzz/*_fuzzer; do
  [[ -x "$binary" ]] && targets+=("$(basename "$binary")")
done
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi
if [[ -z "$per_target" ]]; then
  per_target=$(( total / ${#targets[@]} ))
  (( per_target < 1 )) && per_target=1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for target in "${targets[@]}"; do
  corpus=fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$corpus" "$findings" "$scratch/$target"
  echo "=== $target: ${per_target} s"
  if ! build/fuzz/fuzz/"$target" -max_total_time="$per_target" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$scratch/$target" "$corpus" \
      > "$scratch/$target.log" 2>&1; then
    failed=1
    tail -n 40 "$scratch/$target.log"
    echo "*** $target found a fault; the input is in $findings/" >&2
  else
    grep -E '^stat::number_of_executed_units|^Done' "$scratch/$target.log" || true
  fi
done
exit "$failed"
