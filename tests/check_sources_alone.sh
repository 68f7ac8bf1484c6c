#!/usr/bin/env bash
# scripts/check-sources-alone on a fixture of its own (tests/sources_alone), in
# a git repository made for the test: it compiles the sources a push touches
# and those that include a touched header through another, no other, and fails
# where one of them no longer compiles on its own; a break in an earlier
# commit of the push counts; a shallow clone or a missing base gets a plain
# word and every source, within the minutes given; a source that includes its
# own moc file waits for its moc alone; the job count follows the processors
# given.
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

# Without a base, the push: every commit since the last merge, the merge's
# own branch included. A header broken early in the push and left so is found
# whichever commit comes last.
g checkout -q -b side && echo '/* side */' >>plain.c && g commit -qam side
g checkout -q main && g merge -q --no-ff side -m merge
for shape in "after-merge" "in-merge"; do
  g checkout -q -b "$shape" main
  case $shape in
    after-merge) : >sizes.h && g commit -qam break && echo '/* later */' >>plain.c && g commit -qam later ;;
    in-merge)
      g checkout -q -b "$shape-side" main
      : >sizes.h && g commit -qam break && echo '/* later */' >>plain.c && g commit -qam later
      g checkout -q "$shape" && echo '/* main */' >>below.cpp && g commit -qam main
      g merge -q --no-ff "$shape-side" -m "merge $shape" ;;
  esac
  if out=$(check build 2>&1); then fail "$shape: a header broken early in the push passed: $out"; fi
  grep -q "since the last merge" <<<"$out" || fail "$shape: the push not named: $out"
  grep -q "FAILED: .*uses_size.c" <<<"$out" || fail "$shape: the includer not compiled: $out"
done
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
  grep -q "0 of 4 sources checked in the 0 minutes given; 4 left unchecked" <<<"$out" ||
    fail "$name: what was left unchecked not said: $out"
done <<EOF
shallow clone|$work/shallow|build|a shallow clone, 1 commit kept
missing base|$work/repo|build $missing_base|no revision $missing_base here
EOF
echo "check-sources-alone holds"
