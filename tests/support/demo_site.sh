# Starting the demo site, shared by scripts/demo.sh, bench/run.sh and the
# end-to-end tests (sourced, not run).

# start_demo_site LOG PROGRAM PORT [OPTIONS...]: starts lichuan-demo-site
# PROGRAM in the background on 127.0.0.1:PORT (0: a free port) with its output
# in LOG and waits until it listens. Sets $demo_site_pid and $origin
# (http://127.0.0.1:PORT); returns 1 with the log on stderr when it does not
# start. The caller stops it by $demo_site_pid.
start_demo_site() {
  local log=$1 program=$2 port=$3
  shift 3
  "$program" "$@" "$port" >"$log" 2>&1 &
  demo_site_pid=$!
  # Up to a minute while it lives: a busy machine can take that long.
  for _ in $(seq 1200); do
    grep -q listening "$log" && break
    kill -0 "$demo_site_pid" 2>/dev/null || break
    sleep 0.05
  done
  origin=$(sed -n 's|.*listening on \(http://127\.0\.0\.1:[0-9]*\)/.*|\1|p' "$log")
  [[ -n $origin ]] || { echo "the demo site did not start: $(cat "$log")" >&2; return 1; }
}
