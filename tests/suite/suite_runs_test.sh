#!/usr/bin/env bash
# Runs of a small tree of tests framed as every run of the suite is
# (suite_run.cmake, suite_folder.sh), in parts, each a test of its own:
#   two_at_once: two runs at once both pass, neither takes the other's folder
#     or objects, and the start of one removes what a run that has ended left;
#   stopped_with_sigint, ctest_killed_alone: a run stopped with SIGINT, and a
#     run whose ctest alone is killed, leave no process (one stopped in a
#     session of its own too) and nothing in the temporary folder or /dev/shm;
#   without_a_keeper: a run without a keeper (no setsid, no flock) that is
#     killed leaves all that, and the next run's start ends and removes it;
#   a_left_object: a shared object a test leaves fails the run's check, which
#     names and removes it;
#   tmpdir_will_not_do: a run whose TMPDIR is too long for the tests' sockets
#     (or, as root, not open to other users) is made in /tmp and says so in
#     one line;
#   no_folder_will_do: where /tmp will not do either, the line says what the
#     tests need and no test runs.
# Usage: suite_runs_test.sh CTEST [PART...]  the test: the parts named, else all
#        suite_runs_test.sh work             the one test of the small tree
set -u
here=$(cd "$(dirname "$0")" && pwd)
parts=(two_at_once stopped_with_sigint ctest_killed_alone without_a_keeper a_left_object
       tmpdir_will_not_do no_folder_will_do)

# Waits up to $1 seconds for the command after it to succeed. Not too eager:
# on a loaded machine each look costs what the runs looked at need.
wait_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.2
  done
}

# Whether the process whose id the file $1 holds is stopped, in a session of its own.
stopped_alone() {
  local pid stat
  read -r pid 2>/dev/null <"$1" || return 1
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  [ "$1" = T ] && [ "$4" = "$pid" ]
}

if [ "${1:-}" = work ]; then
  # Makes a file in its folder and a shared object with its prefix; under
  # K7S_STRAY starts a process in a session of its own that stops itself (as
  # a host a test stopped, which no signal to the run's process group
  # reaches), and goes on once it has; under K7S_HOLD waits for a word from
  # the test and finds both still there; under K7S_LEAVE leaves both.
  made=$TMPDIR/made object=/dev/shm/${KA7_IPC_PREFIX}made
  : >"$made" && : >"$object" || { echo "cannot make $made or $object"; exit 1; }
  if [ -n "${K7S_STRAY:-}" ]; then
    /usr/bin/setsid bash -c 'echo $$ >"$0.part" && mv "$0.part" "$0" && kill -STOP $$ && exec sleep 300' \
      "$K7S_STRAY" </dev/null >/dev/null 2>&1 &
    wait_for 150 stopped_alone "$K7S_STRAY" || { echo "the stray process did not stop in a session of its own"; exit 1; }
  fi
  if [ -n "${K7S_HOLD:-}" ]; then
    : >"$K7S_HOLD.ready"
    wait_for 250 test -e "$K7S_HOLD.go" || { echo "no word to go on"; exit 1; }
    [ -e "$made" ] || { echo "another run removed $made"; exit 1; }
    [ -e "$object" ] || { echo "another run removed $object"; exit 1; }
  fi
  [ -n "${K7S_LEAVE:-}" ] || rm -f "$made" "$object"
  exit 0
fi

ctest=${1:?usage: suite_runs_test.sh CTEST [PART...]}
shift
[ "$#" -gt 0 ] || set -- "${parts[@]}"
for part in "$@"; do
  [[ " ${parts[*]} " == *" $part "* ]] || { echo "usage: suite_runs_test.sh CTEST [PART...], PART one of: ${parts[*]}" >&2; exit 2; }
done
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
ctest_of_run=("$ctest" --test-dir "$tree" --output-on-failure --timeout 280)

failed=0
fail() { echo "FAILED: $*"; failed=1; }
show() { sed 's/^/    | /' "$1"; }
# The runs of this test made in /tmp (a TMPDIR that will not do), by name:
# other runs there, of the suite, may begin with the same tag.
in_tmp=()
# The processes of the runs of this test: their folders are under $root, or
# are those in /tmp.
processes() {
  local patterns=(-e "TMPDIR=$root/$tag") name
  for name in ${in_tmp[@]+"${in_tmp[@]}"}; do patterns+=(-e "TMPDIR=/tmp/$name"); done
  grep -lsazF "${patterns[@]}" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}
described() { for p in "$@"; do echo "$p($({ tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null))"; done; }
# What this test's runs left: names in their temporary folders, their shared
# objects (each ends in the name their test gave it), their processes.
ours() {
  local name
  ls -A "$root" 2>/dev/null
  for name in ${in_tmp[@]+"${in_tmp[@]}"}; do ls -d /tmp/"$name"* 2>/dev/null; done
  ls -A /dev/shm 2>/dev/null | grep -E "^${tag}[0-9a-f]{5}_(made|left)\$"
  # shellcheck disable=SC2046
  described $(processes)
}
nothing_left() { [ -z "$(ours)" ]; }
# Whether every run's keeper has ended (their locks go last) and no run's
# mark is left: a cheap look, before the full one.
settled() {
  local name
  ! compgen -G "$root/*.run" >/dev/null && ! compgen -G "$root/*.starting" >/dev/null &&
    ! compgen -G "$root/*.ctest" >/dev/null || return 1
  for name in ${in_tmp[@]+"${in_tmp[@]}"}; do
    ! compgen -G "/tmp/$name.*" >/dev/null || return 1
  done
}
# Once the keepers are done, nothing of the runs is left; else says what is
# and shows the output $1.
left_nothing() {
  wait_for 120 settled
  wait_for 30 nothing_left || { fail "left behind: $(ours | tr '\n' ' ')"; [ -z "${1:-}" ] || show "$1"; }
}
ended() { [ ! -e "/proc/$1" ] || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }
# Whatever this test leaves, should a check fail, ends with it.
trap 'p=$(processes); [ -z "$p" ] || kill -KILL $p
      for name in ${in_tmp[@]+"${in_tmp[@]}"}; do rm -rf /tmp/"$name" /tmp/"$name".*; done
      rm -rf "$scratch"; rm -f /dev/shm/"$tag"?????_made /dev/shm/"$tag"?????_left' EXIT

two_at_once() {
  echo "== two runs at once"
  "${env_of_run[@]}" K7S_HOLD="$scratch/a" "${ctest_of_run[@]}" >"$scratch/a.out" 2>&1 &
  local first=$!
  if wait_for 240 test -e "$scratch/a.ready"; then
    # What a run that ended before its check left: its lock is free.
    local gone=${tag}dead0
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
  left_nothing
}

stopped_with_sigint() {
  echo "== a run stopped with SIGINT"
  # Its own process group, as a terminal's Ctrl-C reaches ctest and its tests.
  setsid "${env_of_run[@]}" K7S_HOLD="$scratch/c" K7S_STRAY="$scratch/c.stray" "${ctest_of_run[@]}" >"$scratch/c.out" 2>&1 &
  local stopped=$!
  if wait_for 240 test -e "$scratch/c.ready"; then
    [ "$(cut -d' ' -f5 "/proc/$stopped/stat")" = "$stopped" ] || fail "ctest is not in a process group of its own"
    [ -n "$(ours)" ] || fail "the run has made nothing to leave"
    kill -INT -- "-$stopped"
    wait_for 120 ended "$stopped" || fail "ctest did not end on SIGINT"
  else
    fail "the stopped run's test did not start"
    kill -KILL -- "-$stopped"
  fi
  wait "$stopped"
  left_nothing "$scratch/c.out"
}

ctest_killed_alone() {
  echo "== a run whose ctest alone is killed"
  "${env_of_run[@]}" K7S_HOLD="$scratch/e" K7S_STRAY="$scratch/e.stray" "${ctest_of_run[@]}" >"$scratch/e.out" 2>&1 &
  local killed=$!
  if wait_for 240 test -e "$scratch/e.ready"; then
    [ -n "$(processes)" ] || fail "the run has no process to leave"
  else
    fail "the killed run's test did not start"
  fi
  kill -KILL "$killed"
  wait "$killed" 2>/dev/null
  # Its test waits on, for a word that never comes: its keeper ends it.
  left_nothing "$scratch/e.out"
}

without_a_keeper() {
  echo "== a run without a keeper, killed, and the next run"
  # No setsid and no flock: commands that fail stand in for them.
  mkdir -p "$scratch/lacking"
  local tool
  for tool in setsid flock; do printf '#!/bin/sh\necho "%s: not here" >&2\nexit 127\n' "$tool" >"$scratch/lacking/$tool"; done
  chmod +x "$scratch/lacking/"*
  /usr/bin/setsid "${env_of_run[@]}" PATH="$scratch/lacking:$PATH" K7S_HOLD="$scratch/f" K7S_STRAY="$scratch/f.stray" \
    "${ctest_of_run[@]}" >"$scratch/f.out" 2>&1 &
  local bare=$!
  if wait_for 240 test -e "$scratch/f.ready"; then
    grep -q "The test run has no keeper" "$scratch/f.out" || { fail "the run without a keeper did not say so"; show "$scratch/f.out"; }
    kill -KILL -- "-$bare"
    wait "$bare" 2>/dev/null
    # What it left stays until a run starts (no keeper ends it): its folder, its
    # object, its stopped process.
    stopped_alone "$scratch/f.stray" || fail "the run without a keeper left no stopped process: nothing to end"
    "${env_of_run[@]}" "${ctest_of_run[@]}" -V >"$scratch/g.out" 2>&1 || { fail "the next run failed"; show "$scratch/g.out"; }
    grep -q "Processes of the run ${tag}[0-9a-f]* still running (ended)" "$scratch/g.out" ||
      { fail "the next run did not name the ended run's processes"; show "$scratch/g.out"; }
  else
    fail "the run without a keeper did not start its test"
    kill -KILL -- "-$bare"
    wait "$bare" 2>/dev/null
  fi
  left_nothing "$scratch/f.out"
}

a_left_object() {
  echo "== a test that leaves a shared object"
  if "${env_of_run[@]}" K7S_LEAVE=1 "${ctest_of_run[@]}" >"$scratch/d.out" 2>&1; then
    fail "the run passed its check"
  fi
  grep -qE "^ +${tag}[0-9a-f]{5}_made\$" "$scratch/d.out" || fail "the object is not named"
  grep -q "Left in /dev/shm (removed):" "$scratch/d.out" || fail "the objects are not said removed"
  [ "$failed" = 0 ] || show "$scratch/d.out"
  left_nothing
}

tmpdir_will_not_do() {
  echo "== a run whose TMPDIR will not do"
  # Too long (the limit these runs are given stands in for a long TMPDIR), and,
  # as root, closed to other users: made in /tmp, which will do, said in one line.
  local cases=("long:$root:8:$root is ${#root} characters long, longer than the 8 ") case what dir limit why name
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
    name=$(sed -nE "s|.*The run's folder is /tmp/(${tag}[0-9a-f]{5}), .*|\1|p" "$scratch/h.out" | head -n 1)
    if [ -n "$name" ]; then
      in_tmp+=("$name")
    else
      fail "$what: the run's folder is not in /tmp"; show "$scratch/h.out"
    fi
    left_nothing
  done
}

no_folder_will_do() {
  echo "== a run where no temporary folder will do"
  # Where /tmp will not do either: the line says what the tests need, and none runs.
  local before after
  before=$(ls -A /tmp | grep "^$tag")
  if "${env_of_run[@]}" K7S_ROOT_LIMIT=2 "${ctest_of_run[@]}" >"$scratch/i.out" 2>&1; then
    fail "a run with no folder that will do passed"
  fi
  grep -q "^The tests need a temporary folder (TMPDIR, else /tmp) whose path has at most 2 characters" "$scratch/i.out" ||
    { fail "what the tests need is not said"; show "$scratch/i.out"; }
  grep -q "Start .*: work" "$scratch/i.out" && fail "a test ran without a folder"
  left_nothing
  after=$(ls -A /tmp | grep "^$tag")
  [ "$after" = "$before" ] || fail "made in /tmp: $(comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' ')"
}

for part in "$@"; do "$part"; done
[ "$failed" = 0 ] && echo "Passed: $*"
exit "$failed"
