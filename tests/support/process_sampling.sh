# Shared by the end-to-end test and the benchmark (sourced, not run): how
# many threads and open descriptors a running process reached, from /proc.
# Safe under set -euo pipefail: the process may end between two reads.

# sample_process_peaks PID INTERVAL: reads PID's thread count and open
# descriptors every INTERVAL seconds until it has gone; sets $peak_threads
# and $peak_descriptors.
sample_process_peaks() {
  local pid=$1 interval=$2 now
  peak_threads=0 peak_descriptors=0
  while kill -0 "$pid" 2>/dev/null; do
    now=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    [[ ${now:-0} -gt $peak_threads ]] && peak_threads=$now
    now=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l) || true
    [[ $now -gt $peak_descriptors ]] && peak_descriptors=$now
    sleep "$interval"
  done
  return 0
}
