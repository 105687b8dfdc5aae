#!/usr/bin/env bash
# Every fuzz target for SECONDS, side by side, from its seeds, the findings kept in fuzz/regressions
# and what earlier runs found; prints executions and findings per target. Fails, naming the target,
# on a finding, and on a target that could not start or ended with an error that left no finding.
#   run.sh ROOT NATIVE_TREE SECONDS   (the native tree built)
set -euo pipefail

root=$1 dir="$2/fuzz" seconds=$3
logs="$dir/logs"
targets=(scan field name directory request form chunks)
mkdir -p "$logs"
touch "$logs/started"
echo "fuzzing ${targets[*]} for $seconds s each (logs in $logs)"
for target in "${targets[@]}"; do
  corpora=("$dir/work/$target" "$dir/seeds/$target")
  [ -d "$root/fuzz/regressions/$target" ] && corpora+=("$root/fuzz/regressions/$target")
  mkdir -p "$dir/work/$target" "$dir/findings/$target"
  rm -f "$logs/$target.status"
  # Each exit status kept in a file: wait forgets a finished job's once its process id comes round.
  ( status=0
    "$dir/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -dict="$root/fuzz/upload.dict" \
      -artifact_prefix="$dir/findings/$target/" -print_final_stats=1 "${corpora[@]}" \
      >"$logs/$target.log" 2>&1 || status=$?
    echo "$status" >"$logs/$target.status" ) &
done
wait

status=0
failed=()
printf '%-10s %12s %10s %8s %9s %8s %9s\n' target executions "exec/s" seconds coverage corpus findings
for target in "${targets[@]}"; do
  log="$logs/$target.log"
  findings=$(find "$dir/findings/$target" -type f -newer "$logs/started" | wc -l)
  printf '%-10s %12s %10s %8s %9s %8s %9s\n' "$target" \
    "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")" \
    "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")" \
    "$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")" \
    "$(sed -n 's/.*DONE *cov: \([0-9]*\).*/\1/p' "$log")" \
    "$(find "$dir/work/$target" -type f | wc -l)" "$findings"
  if [ "$findings" != 0 ]; then
    status=1
    ls "$dir/findings/$target"
  elif [ "$(cat "$logs/$target.status" 2>/dev/null)" != 0 ]; then
    failed+=("$target (exit status $(cat "$logs/$target.status" 2>/dev/null || echo unknown), no finding)")
  elif ! grep -q '^Done [0-9]* runs' "$log"; then
    failed+=("$target (it never said it was done)")
  fi
done
[ $status = 0 ] || echo "findings are in $dir/findings: copy each into fuzz/regressions/TARGET once fixed"
for failure in "${failed[@]}"; do
  echo "FAILED: fuzz target $failure: see $logs/${failure%% *}.log" >&2
done
[ ${#failed[@]} = 0 ] && [ $status = 0 ]
