#!/usr/bin/env bash
# Runs of a small tree of tests framed as every run of the suite is
# (suite_run.cmake, suite_folder.sh):
#   two runs at once both pass, neither takes the other's folder or objects,
#   and the start of one removes what a run that has ended left;
#   a run stopped with SIGINT, and a run whose ctest alone is killed, leave no
#   process (one stopped in a session of its own too) and nothing in the
#   temporary folder or /dev/shm;
#   a run without a keeper (no setsid, no flock) that is killed leaves all
#   that, and the next run's start ends and removes it;
#   a shared object a test leaves fails the run's check, which names and removes it;
#   a run whose TMPDIR is too long for the tests' sockets (or, as root, not
#   open to other users) is made in /tmp and says so in one line, and where
#   /tmp will not do either the line says what the tests need and none runs.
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
  # K7S_STRAY starts a process in a session of its own that stops itself (as
  # a host a test stopped, which no signal to the run's process group
  # reaches); under K7S_HOLD waits for a word from the test and finds both
  # still there; under K7S_LEAVE leaves both.
  made=$TMPDIR/made object=/dev/shm/${KA7_IPC_PREFIX}made
  : >"$made" && : >"$object" || { echo "cannot make $made or $object"; exit 1; }
  if [ -n "${K7S_STRAY:-}" ]; then
    /usr/bin/setsid bash -c 'kill -STOP $$; exec sleep 300' </dev/null >/dev/null 2>&1 &
  fi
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
# Open to other users, as the runs' folders must be for a run as root.
chmod 755 "$scratch"
root=$scratch/tmp tree=$scratch/tree
mkdir -p "$root" "$tree"
# The runs' names begin with this test's own tag, and end in five hex digits.
tag=k7t$(od -An -N2 -tx1 /dev/urandom | tr -d ' \n' | cut -c1-3)
cat >"$tree/CTestTestfile.cmake" <<EOF
add_test(work bash [==[$here/suite_runs_test.sh]==] work)
set(ka7_plain_tests work)
set(ka7_suite_script [==[$here/suite_folder.sh]==])
set(ka7_suite_tag $tag)
# These runs' folders lie deep in this test's, and their test makes no socket.
if(DEFINED ENV{K7S_ROOT_LIMIT})
  set(ka7_suite_root_limit \$ENV{K7S_ROOT_LIMIT})
else()
  set(ka7_suite_root_limit 4096)
endif()
include([==[$here/suite_run.cmake]==])
EOF
env_of_run=(env -u KA7_IPC_PREFIX -u KA7_TEST_RUN_PREFIX -u K7S_HOLD -u K7S_LEAVE -u K7S_STRAY -u K7S_ROOT_LIMIT
            "TMPDIR=$root")
ctest_of_run=("$ctest" --test-dir "$tree" --output-on-failure --timeout 200)

failed=0
fail() { echo "FAILED: $*"; failed=1; }
show() { sed 's/^/    | /' "$1"; }
# The processes of the runs of this test: their folders are under $root.
processes() {
  grep -lsazF -e "TMPDIR=$root/$tag" -e "TMPDIR=/tmp/$tag" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}
described() { for p in "$@"; do echo "$p($({ tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null))"; done; }
ours() {
  { ls -A "$root"; ls -A /dev/shm | grep "^$tag"; ls -A /tmp | grep "^$tag"; } 2>/dev/null
  # shellcheck disable=SC2046
  described $(processes)
}
nothing_left() { [ -z "$(ours)" ]; }
ended() { [ ! -e "/proc/$1" ] || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }
# Whatever this test leaves, should a check fail, ends with it.
trap 'p=$(processes); [ -z "$p" ] || kill -KILL $p; rm -rf "$scratch" /tmp/"$tag"*; rm -f /dev/shm/"$tag"*' EXIT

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
setsid "${env_of_run[@]}" K7S_HOLD="$scratch/c" K7S_STRAY=1 "${ctest_of_run[@]}" >"$scratch/c.out" 2>&1 &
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

echo "== a run whose ctest alone is killed"
"${env_of_run[@]}" K7S_HOLD="$scratch/e" K7S_STRAY=1 "${ctest_of_run[@]}" >"$scratch/e.out" 2>&1 &
killed=$!
if wait_for 60 test -e "$scratch/e.ready"; then
  [ -n "$(processes)" ] || fail "the run has no process to leave"
  kill -KILL "$killed"
else
  fail "the killed run's test did not start"
  kill -KILL "$killed"
fi
wait "$killed" 2>/dev/null
# Its test waits on, for a word that never comes: its keeper ends it.
wait_for 60 nothing_left || { fail "left behind: $(ours | tr '\n' ' ')"; show "$scratch/e.out"; }

echo "== a run without a keeper, killed, and the next run"
# No setsid and no flock: commands that fail stand in for them.
mkdir -p "$scratch/lacking"
for tool in setsid flock; do printf '#!/bin/sh\necho "%s: not here" >&2\nexit 127\n' "$tool" >"$scratch/lacking/$tool"; done
chmod +x "$scratch/lacking/"*
/usr/bin/setsid "${env_of_run[@]}" PATH="$scratch/lacking:$PATH" K7S_HOLD="$scratch/f" K7S_STRAY=1 \
  "${ctest_of_run[@]}" >"$scratch/f.out" 2>&1 &
bare=$!
if wait_for 60 test -e "$scratch/f.ready"; then
  grep -q "The test run has no keeper" "$scratch/f.out" || { fail "the run without a keeper did not say so"; show "$scratch/f.out"; }
  kill -KILL -- "-$bare"
  wait "$bare" 2>/dev/null
  # What it left stays until a run starts (no keeper ends it): its folder, its
  # object, its stopped process.
  [ -n "$(processes)" ] || fail "the run without a keeper left no process: nothing to end"
  "${env_of_run[@]}" "${ctest_of_run[@]}" -V >"$scratch/g.out" 2>&1 || { fail "the next run failed"; show "$scratch/g.out"; }
  grep -q "Processes of the run ${tag}[0-9a-f]* still running (ended)" "$scratch/g.out" ||
    { fail "the next run did not name the ended run's processes"; show "$scratch/g.out"; }
else
  fail "the run without a keeper did not start its test"
  kill -KILL -- "-$bare"
  wait "$bare" 2>/dev/null
fi
wait_for 60 nothing_left || { fail "left behind: $(ours | tr '\n' ' ')"; show "$scratch/f.out"; }

echo "== a test that leaves a shared object"
if "${env_of_run[@]}" K7S_LEAVE=1 "${ctest_of_run[@]}" >"$scratch/d.out" 2>&1; then
  fail "the run passed its check"
fi
grep -qE "^ +${tag}[0-9a-f]{5}_made\$" "$scratch/d.out" || fail "the object is not named"
grep -q "Left in /dev/shm (removed):" "$scratch/d.out" || fail "the objects are not said removed"
[ "$failed" = 0 ] || show "$scratch/d.out"
wait_for 60 nothing_left || fail "left behind: $(ours | tr '\n' ' ')"

echo "== a run whose TMPDIR will not do"
# Too long (the limit these runs are given stands in for a long TMPDIR), and,
# as root, closed to other users: made in /tmp, which will do, said in one line.
cases=("long:$root:8:$root is ${#root} characters long, longer than the 8 ")
if [ "$(id -u)" = 0 ]; then
  mkdir -p "$scratch/closed/tmp" && chmod 700 "$scratch/closed"
  cases+=("closed:$scratch/closed/tmp:4096:$scratch/closed (mode 700) lets no other user pass")
fi
for case in "${cases[@]}"; do
  IFS=: read -r what dir limit why <<<"$case"
  "${env_of_run[@]}" TMPDIR="$dir" K7S_ROOT_LIMIT="$limit" "${ctest_of_run[@]}" -V >"$scratch/h.out" 2>&1 ||
    { fail "$what: the run failed"; show "$scratch/h.out"; }
  said=$(grep -cF "The test run's folder is made in /tmp, not in TMPDIR: $why" "$scratch/h.out")
  [ "$said" = 1 ] || { fail "$what: not said in one line"; show "$scratch/h.out"; }
  grep -q "The run's folder is /tmp/$tag" "$scratch/h.out" || { fail "$what: the run's folder is not in /tmp"; show "$scratch/h.out"; }
  wait_for 60 nothing_left || fail "$what: left behind: $(ours | tr '\n' ' ')"
done
# Where /tmp will not do either: the line says what the tests need, and none runs.
if "${env_of_run[@]}" K7S_ROOT_LIMIT=2 "${ctest_of_run[@]}" >"$scratch/i.out" 2>&1; then
  fail "a run with no folder that will do passed"
fi
grep -q "^The tests need a temporary folder (TMPDIR, else /tmp) whose path has at most 2 characters" "$scratch/i.out" ||
  { fail "what the tests need is not said"; show "$scratch/i.out"; }
grep -q "Start .*: work" "$scratch/i.out" && fail "a test ran without a folder"
wait_for 60 nothing_left || fail "left behind: $(ours | tr '\n' ' ')"

[ "$failed" = 0 ] && echo "Runs kept apart, stopped and killed runs left nothing, a left object failed its run, a TMPDIR that will not do was said"
exit "$failed"
