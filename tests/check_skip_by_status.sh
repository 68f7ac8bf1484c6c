#!/usr/bin/env bash
# A test that fails is never counted as skipped: the test programs end a run
# whose every test skipped with status 77, every discovered test gives ctest
# that status as its skip, and none is taken for skipped by its output. A test
# that lacks a tool of the machine fails under CI (CI=true, TRUE or 1) and
# skips otherwise.
for arg in "$@"; do
  case "$arg" in
    -h|--help)
      cat <<'USAGE'
Usage: tests/check_skip_by_status.sh PROBE BUILD_DIR
Runs the skip probe's tests one at a time (with CI unset or set as a case
says) and checks their exit statuses, then checks that every test ctest lists
in BUILD_DIR takes status 77 for a skip and no output pattern. Prints "skip by
status holds" when all holds.
USAGE
      exit 0 ;;
  esac
done
set -uo pipefail
probe="$1" build="$2"
fail=0
# expect FILTER STATUS [CI]: the CI variable unset, or set to the value given.
expect() {
  local filter="$1" want="$2" got
  if [ "$#" -gt 2 ]; then
    CI="$3" "$probe" --gtest_filter="$filter" >/dev/null 2>&1
    got=$?
  else
    env -u CI "$probe" --gtest_filter="$filter" >/dev/null 2>&1
    got=$?
  fi
  if [ "$got" != "$want" ]; then
    echo "FAIL: $filter${3+ with CI=$3} ended with status $got, not $want"
    fail=1
  fi
}
expect SkipProbe.Passes 0
expect SkipProbe.Skips 77
expect SkipProbe.FailsQuotingAChildsSkip 1
expect 'SkipProbe.Passes:SkipProbe.Skips' 0
# A test that lacks a tool fails under CI, whichever way CI says so, and skips otherwise.
for ci in true TRUE True 1; do expect SkipProbe.LacksATool 1 "$ci"; done
expect SkipProbe.LacksATool 77
for ci in false 0 ""; do expect SkipProbe.LacksATool 77 "$ci"; done

ctest --test-dir "$build" --show-only=json-v1 >"${TMPDIR:-/tmp}/ka7_skip_status_$$.json" || { echo "FAIL: ctest lists nothing"; exit 1; }
python3 - "${TMPDIR:-/tmp}/ka7_skip_status_$$.json" <<'PY' || fail=1
import json, re, sys
tests = json.load(open(sys.argv[1]))["tests"]
bad, seen = [], 0
for t in tests:
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if "SKIP_REGULAR_EXPRESSION" not in props and "SKIP_RETURN_CODE" not in props:
        continue  # not a discovered GoogleTest test
    seen += 1
    patterns = props.get("SKIP_REGULAR_EXPRESSION", [])
    if isinstance(patterns, str):
        patterns = [patterns]
    if props.get("SKIP_RETURN_CODE") != 77 or any(re.search(p, "[  SKIPPED ] Child.Test (0 ms)") for p in patterns):
        bad.append(t["name"])
if seen == 0:
    print("FAIL: no discovered test listed")
    sys.exit(1)
if bad:
    print("FAIL: %d of %d tests take a skip from their output, e.g. %s" % (len(bad), seen, ", ".join(bad[:5])))
    sys.exit(1)
print("%d discovered tests take a skip from their exit status alone" % seen)
PY
rm -f "${TMPDIR:-/tmp}/ka7_skip_status_$$.json"
[ "$fail" = 0 ] && echo "skip by status holds"
exit "$fail"
