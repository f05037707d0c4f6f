# Shared by the end-to-end test scripts (sourced, not run): a scratch folder,
# processes stopped by id on exit, checks that count, and demo sites.
# The sourcing script sets $demo to the lichuan-demo-site program first.

work=$(mktemp -d)
pids=()
# A script may define before_cleanup to stop what it cannot stop by id first.
cleanup() {
  declare -F before_cleanup >/dev/null && before_cleanup
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0 passes=0
check() {  # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then passes=$((passes + 1)); else
    failures=$((failures + 1)); printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"; fi
}
finish() { echo "$passes passed, $failures failed"; [[ $failures -eq 0 ]]; exit; }

source "$(dirname "${BASH_SOURCE[0]}")/demo_site.sh"
start_site() {  # start_site PORT [OPTIONS]: a demo site on 127.0.0.1:PORT (0: any); sets $origin
  start_demo_site "$work/site.$RANDOM" "$demo" "$@" || { echo "FAIL demo site did not start"; exit 1; }
  pids+=("$demo_site_pid")
}
