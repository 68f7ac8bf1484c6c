#!/usr/bin/env bash
# Runs of a small tree of tests framed as every run of the suite is
# (suite_run.cmake, suite_folder.sh):
#   two runs at once both pass, neither takes the other's folder or objects,
#   and the start of one removes what a run that has ended left;
#   a run stopped with SIGINT leaves nothing in the temporary folder or /dev/shm;
#   a shared object a test leaves fails the run's check, which names and removes it.
# Usage: suite_runs_test.sh CTEST      the test
#        suite_runs_test.sh work       the one test of the small tree
set -u
here=$(cd "$(dirname "$0")" && pwd)

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.05
  done
}

if [ "${1:-}" = work ]; then
  # Makes a file in its folder and a shared object with its prefix; under
  # K7S_HOLD waits for a word from the test and finds both still there; under
  # K7S_LEAVE leaves both.
  made=$TMPDIR/made object=/dev/shm/${KA7_IPC_PREFIX}made
  : >"$made" && : >"$object" || { echo "cannot make $made or $object"; exit 1; }
  if [ -n "${K7S_HOLD:-}" ]; then
    : >"$K7S_HOLD.ready"
    wait_for 150 test -e "$K7S_HOLD.go" || { echo "no word to go on"; exit 1; }
    [ -e "$made" ] || { echo "another run removed $made"; exit 1; }
    [ -e "$object" ] || { echo "another run removed $object"; exit 1; }
  fi
  [ -n "${K7S_LEAVE:-}" ] || rm -f "$made" "$object"
  exit 0
fi

ctest=${1:?usage: suite_runs_test.sh CTEST}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/suite-runs.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
root=$scratch/tmp tree=$scratch/tree
mkdir -p "$root" "$tree"
# The runs' names begin with this test's own tag, and end in five hex digits.
tag=k7t$(od -An -N2 -tx1 /dev/urandom | tr -d ' \n' | cut -c1-3)
cat >"$tree/CTestTestfile.cmake" <<EOF
add_test(work bash [==[$here/suite_runs_test.sh]==] work)
set(ka7_plain_tests work)
set(ka7_suite_script [==[$here/suite_folder.sh]==])
set(ka7_suite_tag $tag)
include([==[$here/suite_run.cmake]==])
EOF
env_of_run=(env -u KA7_IPC_PREFIX -u KA7_TEST_RUN_PREFIX -u K7S_HOLD -u K7S_LEAVE "TMPDIR=$root")
ctest_of_run=("$ctest" --test-dir "$tree" --output-on-failure --timeout 200)

failed=0
fail() { echo "FAILED: $*"; failed=1; }
show() { sed 's/^/    | /' "$1"; }
ours() { { ls -A "$root"; ls -A /dev/shm | grep "^$tag"; } 2>/dev/null; }
nothing_left() { [ -z "$(ours)" ]; }
ended() { [ ! -e "/proc/$1" ] || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }

echo "== two runs at once"
"${env_of_run[@]}" K7S_HOLD="$scratch/a" "${ctest_of_run[@]}" >"$scratch/a.out" 2>&1 &
first=$!
if wait_for 60 test -e "$scratch/a.ready"; then
  # What a run that ended before its check left: its lock is free.
  gone=${tag}dead0
  mkdir "$root/$gone" && : >"$root/$gone/home" && : >"$root/$gone.run" && : >"/dev/shm/${gone}_left"
  "${env_of_run[@]}" "${ctest_of_run[@]}" -V >"$scratch/b.out" 2>&1 || { fail "the second run failed"; show "$scratch/b.out"; }
  grep -q "The ended run $gone left in /dev/shm" "$scratch/b.out" || { fail "the ended run's objects not named"; show "$scratch/b.out"; }
  [ -e "$root/$gone" ] || [ -e "$root/$gone.run" ] || [ -e "/dev/shm/${gone}_left" ] &&
    fail "the ended run's folder, lock or objects were kept"
else
  fail "the first run's test did not start"
fi
: >"$scratch/a.go"
wait "$first" || { fail "the first run failed"; show "$scratch/a.out"; }
wait_for 60 nothing_left || fail "left behind: $(ours | tr '\n' ' ')"

echo "== a run stopped with SIGINT"
# Its own process group, as a terminal's Ctrl-C reaches ctest and its tests.
setsid "${env_of_run[@]}" K7S_HOLD="$scratch/c" "${ctest_of_run[@]}" >"$scratch/c.out" 2>&1 &
stopped=$!
if wait_for 60 test -e "$scratch/c.ready"; then
  [ "$(cut -d' ' -f5 "/proc/$stopped/stat")" = "$stopped" ] || fail "ctest is not in a process group of its own"
  [ -n "$(ours)" ] || fail "the run has made nothing to leave"
  kill -INT -- "-$stopped"
  wait_for 60 ended "$stopped" || fail "ctest did not end on SIGINT"
else
  fail "the stopped run's test did not start"
  kill -KILL -- "-$stopped"
fi
wait "$stopped"
wait_for 60 nothing_left || { fail "left behind: $(ours | tr '\n' ' ')"; show "$scratch/c.out"; }

echo "== a test that leaves a shared object"
if "${env_of_run[@]}" K7S_LEAVE=1 "${ctest_of_run[@]}" >"$scratch/d.out" 2>&1; then
  fail "the run passed its check"
fi
grep -qE "^ +${tag}[0-9a-f]{5}_made\$" "$scratch/d.out" || fail "the object is not named"
grep -q "Left in /dev/shm (removed):" "$scratch/d.out" || fail "the objects are not said removed"
[ "$failed" = 0 ] || show "$scratch/d.out"
wait_for 60 nothing_left || fail "left behind: $(ours | tr '\n' ' ')"

[ "$failed" = 0 ] && echo "Runs kept apart, a stopped run left nothing, a left object failed its run"
exit "$failed"
