#!/usr/bin/env bash
# scripts/check-sources-alone on a fixture of its own (tests/sources_alone), in
# a git repository made for the test: it compiles the sources a change touches
# and those that include a touched header through another, no other, and fails
# where one of them no longer compiles on its own.
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
cp -r "$source_dir/tests/sources_alone" "$work/repo"
cd "$work/repo"
git init -q . && git -c user.name=t -c user.email=t@t add -A && git -c user.name=t -c user.email=t@t commit -qm fixture
cmake -S . -B build -G Ninja >/dev/null
check() { bash "$source_dir/scripts/check-sources-alone" build HEAD; }
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(check) || fail "nothing changed, yet it failed: $out"
grep -q "0 of 2 sources" <<<"$out" || fail "nothing changed, yet it compiled: $out"

# A header two levels down loses what the source needs.
: >sizes.h
if out=$(check 2>&1); then fail "a source that no longer compiles alone passed: $out"; fi
grep -q "1 of 2 sources" <<<"$out" || fail "not the one includer alone: $out"
grep -q "uses_size.c" <<<"$out" || fail "the includer was not compiled: $out"

# A source of its own that compiles.
git checkout -q sizes.h
echo 'int two(void) { return 2; }' >>plain.c
out=$(check) || fail "a good change failed: $out"
grep -q "1 of 2 sources" <<<"$out" || fail "not the changed source alone: $out"
echo "check-sources-alone holds"
