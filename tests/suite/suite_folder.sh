#!/usr/bin/env bash
# The folder and shared objects of a run of the tests, and what a run leaves
# behind. A run is named k7t<8 hex> (tests/suite/suite_run.cmake); all it
# makes in the temporary folder begins with its name, its shared objects with
# its name and "_".
#   suite_folder.sh keep TMP_ROOT RUN_NAME
#     as ctest reads the tests: starts the run's keeper, which holds a lock on
#     TMP_ROOT/RUN_NAME.run while ctest lives and then removes whatever the
#     run left (a run stopped before its check); returns once it holds it.
#   suite_folder.sh start
#     the first test: removes what runs that have ended left (their keeper
#     went with them), makes the run's folder ($TMPDIR), and records what the
#     temporary folder and /dev/shm hold.
#   suite_folder.sh leftovers
#     after the last test: names and removes what the run left in its folder
#     and the shared objects of its prefix ($KA7_TEST_RUN_PREFIX), and fails
#     when there were shared objects (folders too under
#     KA7_TEST_STRICT_FOLDERS=1); names of this suite's kind new in the
#     temporary folder or /dev/shm outside them are named only.
set -u
mode=${1:-}

listing() { (cd "$1" 2>/dev/null && LC_ALL=C ls -A1) | LC_ALL=C sort; }

# A run's name, as the keeper's lock and the other runs' names are told.
run_name_re='k7t[0-9a-f]{8}'

# Shared objects named with a run's prefix.
objects_of() { listing /dev/shm | grep -F -- "$1_" | grep -- "^$1_" || true; }

# Removes what the run `name` left under `root` and in /dev/shm, but for its
# lock, and names it (the objects of a run ended before its check).
remove_run() {
  local root=$1 name=$2 say=$3 left objects
  left=$(listing "$root/$name")
  if [ "$say" = 1 ] && [ -n "$left" ]; then
    echo "The ended run $name left in $root/$name:"; echo "$left" | sed 's/^/  /'
  fi
  rm -rf "${root:?}/$name" "$root/$name.tmp.before" "$root/$name.shm.before"
  objects=$(objects_of "$name")
  if [ -n "$objects" ]; then
    [ "$say" = 1 ] && { echo "The ended run $name left in /dev/shm:"; echo "$objects" | sed 's/^/  /'; }
    echo "$objects" | while read -r object; do rm -f "/dev/shm/$object"; done
  fi
}

case "$mode" in
  keep)
    root=$2 name=$3
    # Out of the terminal's process group: a Ctrl-C that stops ctest leaves
    # the keeper to clean up after it. Its output is ctest's until it holds
    # the lock, so that ctest goes on only then.
    exec setsid -f bash "$0" keeper "$root" "$name" "$PPID"
    ;;
  keeper)
    root=$2 name=$3 run=$4
    # Made under another name and renamed once locked: a start that sweeps
    # ended runs never finds the mark of a live run unlocked.
    exec 9>"$root/$name.starting" || exit 1
    flock -n 9 || { echo "the lock of $root/$name.starting is taken" >&2; exit 1; }
    mv -f "$root/$name.starting" "$root/$name.run" || exit 1
    exec </dev/null >/dev/null 2>&1
    # Until ctest has ended, however it ended.
    tail --pid="$run" -f /dev/null 9>&-
    remove_run "$root" "$name" 0
    rm -f "$root/$name.run"
    ;;
  start)
    run_dir=${TMPDIR:?} prefix=${KA7_TEST_RUN_PREFIX:?}
    root=$(dirname "$run_dir") name=$(basename "$run_dir")
    # Runs whose lock is free have ended before their check (stopped, or
    # their keeper was killed with them): said and removed. A live run's lock
    # is held by its keeper.
    for mark in "$root"/k7t*.run; do
      [ -f "$mark" ] || continue
      other=$(basename "$mark" .run)
      [ "$other" = "$name" ] && continue
      echo "$other" | grep -qxE "$run_name_re" || continue
      exec 8<"$mark" || continue
      if flock -n 8; then
        remove_run "$root" "$other" 1
        rm -f "$mark"
      fi
      exec 8<&-
    done
    [ "${prefix%_}" = "$name" ] || echo "The run's prefix $prefix does not name its folder $run_dir"
    # As open as the temporary folder: some tests run programs as another user.
    mkdir -p "$run_dir" && chmod 1777 "$run_dir" || { echo "Cannot make $run_dir"; exit 1; }
    listing "$root" >"$root/$name.tmp.part" && mv "$root/$name.tmp.part" "$root/$name.tmp.before"
    listing /dev/shm >"$root/$name.shm.part" && mv "$root/$name.shm.part" "$root/$name.shm.before"
    echo "The run's folder is $run_dir, its shared objects begin with $prefix"
    ;;
  leftovers)
    run_dir=${TMPDIR:?} prefix=${KA7_TEST_RUN_PREFIX:?}
    root=$(dirname "$run_dir") name=$(basename "$run_dir")
    failed=0
    inside=$(listing "$run_dir")
    if [ -n "$inside" ]; then
      # Folders fail the run only when asked: a server that outlives its test
      # by a moment on a loaded machine can still save into a removed home,
      # and the folder goes with the run's folder in any case.
      [ "${KA7_TEST_STRICT_FOLDERS:-0}" = 1 ] && failed=1
      echo "Left in the run's folder $run_dir (removed):"
      (cd "$run_dir" && LC_ALL=C du -sh -- * .[!.]* 2>/dev/null) | sed 's/^/  /'
    fi
    rm -rf "$run_dir"
    objects=$(objects_of "${prefix%_}")
    if [ -n "$objects" ]; then
      failed=1
      echo "Left in /dev/shm (removed):"; echo "$objects" | sed 's/^/  /'
      echo "$objects" | while read -r object; do rm -f "/dev/shm/$object"; done
    fi
    # Names of this suite's kind, new since the start, outside every run's
    # folder and prefix: a test that missed them, or another program on the
    # machine. Named for a look, neither removed nor failed, since they may
    # not be this run's.
    if [ -f "$root/$name.tmp.before" ]; then
      new_tmp=$(listing "$root" | LC_ALL=C comm -13 "$root/$name.tmp.before" - |
                grep -E '^(ka7|k7|Ka7)' | grep -vxE "$run_name_re(\.[a-z.]+)?" || true)
      if [ -n "$new_tmp" ]; then
        echo "New in $root since the run began, outside the run's folder (not removed):"
        echo "$new_tmp" | sed 's/^/  /'
      fi
    fi
    if [ -f "$root/$name.shm.before" ]; then
      new_shm=$(listing /dev/shm | LC_ALL=C comm -13 "$root/$name.shm.before" - |
                grep -E '^(ka7|k7|Ka7)' | grep -vE "^${run_name_re}_" || true)
      if [ -n "$new_shm" ]; then
        echo "New in /dev/shm since the run began, without the run's prefix (not removed):"
        echo "$new_shm" | sed 's/^/  /'
      fi
    fi
    rm -f "$root/$name.tmp.before" "$root/$name.shm.before"
    if [ "$failed" = 0 ]; then echo "The run left nothing behind"; else exit 1; fi
    ;;
  *) echo "usage: suite_folder.sh keep TMP_ROOT RUN_NAME | start | leftovers" >&2; exit 2 ;;
esac
