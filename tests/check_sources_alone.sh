#!/usr/bin/env bash
# scripts/check-sources-alone on a fixture of its own (tests/sources_alone), in
# a git repository made for the test: it compiles the sources a push touches
# and those that include a touched header through another, no other, and fails
# where one of them no longer compiles on its own; a break in an earlier
# commit of the push counts, also one in the first of two merges; the push's
# own sources go first and what the time given leaves is named; a shallow
# clone or a missing base gets a plain word and every source, within the
# minutes given, and of what is left the first few and a count; a source
# that includes its own moc file waits for its moc alone; the job count
# follows the processors given.
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
cp -r "$source_dir/tests/sources_alone" "$work/repo"
cd "$work/repo"
g() { git -c user.name=t -c user.email=t@t "$@"; }
g init -q -b main . && g add -A && g commit -qm fixture
cmake -S . -B build -G Ninja >/dev/null
check() { bash "$source_dir/scripts/check-sources-alone" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
no_traceback() { if grep -q "Traceback" <<<"$1"; then fail "$2 crashed: $1"; fi; }

out=$(check build HEAD) || fail "nothing changed, yet it failed: $out"
grep -q "0 of 4 sources" <<<"$out" || fail "nothing changed, yet it compiled: $out"

# A header two levels down loses what the source needs.
: >sizes.h
if out=$(check build HEAD 2>&1); then fail "a source that no longer compiles alone passed: $out"; fi
grep -q "1 of 4 sources" <<<"$out" || fail "not the one includer alone: $out"
grep -q "uses_size.c" <<<"$out" || fail "the includer was not compiled: $out"

# A source of its own that compiles.
git checkout -q sizes.h
echo 'int two(void) { return 2; }' >>plain.c
out=$(check build HEAD) || fail "a good change failed: $out"
grep -q "1 of 4 sources" <<<"$out" || fail "not the changed source alone: $out"
git checkout -q plain.c

# A source that includes its own moc file: its target's moc step runs, not
# the build of the library its target links.
echo '// changed' >>ticker.cpp
out=$(check build HEAD 2>&1) || fail "the moc-including source failed: $out"
grep -q "1 of 4 sources" <<<"$out" || fail "not the moc-including source alone: $out"
if [ -n "$(find build -name 'below.cpp.o')" ]; then fail "the linked library was built for the moc step: $out"; fi
git checkout -q ticker.cpp

# The job count: the processors given, unless named.
if command -v taskset >/dev/null; then
  one=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
  out=$(taskset -c "$one" bash "$source_dir/scripts/check-sources-alone" build HEAD) || fail "on one processor: $out"
  grep -q "1 at a time" <<<"$out" || fail "one processor given, yet not one at a time: $out"
fi
for named in "-j 3" "-j3" "--jobs=3"; do
  # shellcheck disable=SC2086
  out=$(check $named build HEAD) || fail "with $named: $out"
  grep -q "3 at a time" <<<"$out" || fail "$named, yet not three at a time: $out"
done

# Without a base, the push: every commit of the first-parent line over the
# day before the last, a merge with its branch. A header broken early in the
# push and left so is found whichever commit comes last, also when the push
# is two merges and the last brings no source.
g checkout -q -b side && echo '/* side */' >>plain.c && g commit -qam side
g checkout -q main && g merge -q --no-ff side -m merge
for shape in "after-merge" "in-merge" "two-merges"; do
  g checkout -q -b "$shape" main
  case $shape in
    after-merge) : >sizes.h && g commit -qam break && echo '/* later */' >>plain.c && g commit -qam later ;;
    in-merge)
      g checkout -q -b "$shape-side" main
      : >sizes.h && g commit -qam break && echo '/* later */' >>plain.c && g commit -qam later
      g checkout -q "$shape" && echo '/* main */' >>below.cpp && g commit -qam main
      g merge -q --no-ff "$shape-side" -m "merge $shape" ;;
    two-merges)
      g checkout -q -b "$shape-break" main && : >sizes.h && g commit -qam break
      g checkout -q "$shape" && g merge -q --no-ff "$shape-break" -m "merge the break"
      g checkout -q -b "$shape-words" && echo 'Notes.' >README.md && g add README.md && g commit -qm words
      g checkout -q "$shape" && g merge -q --no-ff "$shape-words" -m "merge the words" ;;
  esac
  if out=$(check build 2>&1); then fail "$shape: a header broken early in the push passed: $out"; fi
  grep -q "the push: no base named (KA7_CI_BASE)" <<<"$out" || fail "$shape: the push not named: $out"
  grep -q "FAILED: .*uses_size.c" <<<"$out" || fail "$shape: the includer not compiled: $out"
  grep -q "for at most 8 minutes" <<<"$out" || fail "$shape: not bounded by the default time: $out"
done

# How far back without a base: commits older than the day before the last
# were seen by an earlier run; where it stopped is said.
g checkout -q -b window main
: >sizes.h && GIT_COMMITTER_DATE="$(date -R -d '-2 days')" g commit -qam "old break"
echo '/* today */' >>plain.c && g commit -qam today
out=$(check build 2>&1) || fail "a commit older than the day before the last was taken: $out"
grep -q "the 1 commit of the first-parent line over the 24 hours before the last" <<<"$out" ||
  fail "the window not named: $out"
grep -q "older commits, from [0-9a-f]* of .* on, are taken as seen" <<<"$out" || fail "where it stopped not said: $out"
grep -q "1 of 4 sources" <<<"$out" || fail "not the one changed source: $out"

# The order and what is left: newest commit first, and of each commit what
# it changed itself before what includes a file it changed. With no time all
# are left, named in that order, and the run does not fail for it; with the
# time, the same push fails on the broken header.
g checkout -q -b order main
base=$(git rev-parse HEAD)
echo '// oldest' >>ticker.cpp && g commit -qam oldest
: >sizes.h && echo 'int five() { return 5; }' >>below.cpp && g commit -qam "header and source"
echo '/* newest */' >>plain.c && g commit -qam newest
out=$(check --minutes 0 build "$base" 2>&1) || fail "nothing compiled, yet it failed: $out"
no_traceback "$out" "no time"
grep -q "the push: the commits since $base, 3 commits on the first-parent line" <<<"$out" ||
  fail "the push not named: $out"
grep -q "4 of 4 sources to compile on their own, .*: 3 that the push changed, 1 that include a file it changed" \
  <<<"$out" || fail "not the three changed sources and the includer: $out"
grep -q "0 of 4 sources checked in the 0 minutes given; 4 left unchecked (3 that the push changed, 1 that include" \
  <<<"$out" || fail "what was left not said: $out"
left=$(sed -n 's/^  left: //p' <<<"$out" | tr '\n' ' ')
[ "$left" = "plain.c below.cpp uses_size.c ticker.cpp " ] ||
  fail "not newest commit first, of each its own sources before the includers: $left"
if out=$(check build "$base" 2>&1); then fail "the broken header passed with the time to check it: $out"; fi
grep -q "FAILED: .*uses_size.c" <<<"$out" || fail "the includer not compiled: $out"
if grep -q "left unchecked" <<<"$out"; then fail "a source left with time to spare: $out"; fi
g checkout -q after-merge

# Where the history is missing: a plain word, no traceback, every source
# checked (the break found), or as many as the minutes given allow.
g clone -q --depth 1 "file://$work/repo" "$work/shallow" 2>/dev/null
cmake -S "$work/shallow" -B "$work/shallow/build" -G Ninja >/dev/null
missing_base=0123456789abcdef0123456789abcdef01234567
while IFS='|' read -r name folder args word; do
  cd "$folder"
  # shellcheck disable=SC2086
  if out=$(check $args 2>&1); then fail "$name: the broken header passed: $out"; fi
  no_traceback "$out" "$name"
  grep -q "$word" <<<"$out" || fail "$name: no plain word on what is missing: $out"
  grep -q "every source instead" <<<"$out" || fail "$name: not every source: $out"
  grep -q "4 of 4 sources" <<<"$out" || fail "$name: not every source: $out"
  grep -q "FAILED: .*uses_size.c" <<<"$out" || fail "$name: the includer not compiled: $out"
  out=$(check --minutes 0 $args 2>&1) || fail "$name: nothing compiled, yet it failed: $out"
  no_traceback "$out" "$name"
  grep -q "0 of 4 sources checked in the 0 minutes given; 4 left unchecked, the first 3 of them" <<<"$out" ||
    fail "$name: what was left unchecked not said: $out"
  # Every source was due: a count and the first few, not every name.
  [ "$(grep -c "^  left: " <<<"$out")" = 3 ] || fail "$name: not the first three left named: $out"
  grep -q "^  and 1 more$" <<<"$out" || fail "$name: the rest not counted: $out"
done <<EOF
shallow clone|$work/shallow|build|a shallow clone, 1 commit kept
missing base|$work/repo|build $missing_base|no revision $missing_base here
EOF
echo "check-sources-alone holds"
