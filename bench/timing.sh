# Timing helpers of the whole-process benchmarks (sourced; $cpu names the
# core the runs are pinned to).

# Milliseconds of one run of the command.
run_ms() {
  local t0 t1
  t0=$(date +%s%N)
  taskset -c "$cpu" "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
