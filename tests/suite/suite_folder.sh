#!/usr/bin/env bash
# The run's folder and what a run of the tests leaves behind.
#   suite_folder.sh start RUN_DIR PREFIX RECORD_DIR
#     makes the run's folder, and records what the temporary folder and
#     /dev/shm hold before the first test.
#   suite_folder.sh leftovers RUN_DIR PREFIX RECORD_DIR
#     after the last test: names and removes what the run left in its folder
#     and the shared objects of its prefix, and fails when there were shared
#     objects (folders too under KA7_TEST_STRICT_FOLDERS=1);
#     names of this suite's kind new in the temporary folder or /dev/shm
#     outside them are named only.
set -u
mode=$1 run_dir=$2 prefix=$3 record=$4
tmp_root=$(dirname "$run_dir")
run_name=$(basename "$run_dir")

listing() { (cd "$1" 2>/dev/null && LC_ALL=C ls -A1) | LC_ALL=C sort; }

# Shared objects named with the run's prefix.
own_objects() { listing /dev/shm | grep -F -- "$prefix" | grep -- "^${prefix}" || true; }

case "$mode" in
  start)
    mkdir -p "$record" || exit 1
    # An earlier run that ended before its check (stopped, or its time ran
    # out) may have left its folder and objects: said and removed, since the
    # check of this run would take them for its own.
    if [ -d "$run_dir" ] && [ -n "$(listing "$run_dir")" ]; then
      echo "An earlier run left in $run_dir:"; listing "$run_dir" | sed 's/^/  /'
    fi
    rm -rf "$run_dir"
    left=$(own_objects)
    if [ -n "$left" ]; then
      echo "An earlier run left in /dev/shm:"; echo "$left" | sed 's/^/  /'
      echo "$left" | while read -r name; do rm -f "/dev/shm/$name"; done
    fi
    # As open as the temporary folder: some tests run programs as another user.
    mkdir -m 1777 "$run_dir" || { echo "Cannot make $run_dir"; exit 1; }
    listing "$tmp_root" >"$record/tmp.before.part" && mv "$record/tmp.before.part" "$record/tmp.before"
    listing /dev/shm >"$record/shm.before.part" && mv "$record/shm.before.part" "$record/shm.before"
    echo "The run's folder is $run_dir, its shared objects begin with $prefix"
    ;;
  leftovers)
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
    objects=$(own_objects)
    if [ -n "$objects" ]; then
      failed=1
      echo "Left in /dev/shm (removed):"; echo "$objects" | sed 's/^/  /'
      echo "$objects" | while read -r name; do rm -f "/dev/shm/$name"; done
    fi
    # Names of this suite's kind, new since the start, outside the run's
    # folder and prefix: a test that missed them, or another program on the
    # machine (another build's run, say). Named for a look, neither removed
    # nor failed, since they may not be this run's.
    if [ -f "$record/tmp.before" ]; then
      new_tmp=$(listing "$tmp_root" | LC_ALL=C comm -13 "$record/tmp.before" - |
                grep -E '^(ka7|k7|Ka7)' | grep -vxE 'k7t[0-9a-f]{8}' | grep -vx -- "$run_name" || true)
      if [ -n "$new_tmp" ]; then
        echo "New in $tmp_root since the run began, outside the run's folder (not removed):"
        echo "$new_tmp" | sed 's/^/  /'
      fi
    fi
    if [ -f "$record/shm.before" ]; then
      new_shm=$(listing /dev/shm | LC_ALL=C comm -13 "$record/shm.before" - |
                grep -E '^(ka7|k7|Ka7)' | grep -vE '^k7t[0-9a-f]{8}_' || true)
      if [ -n "$new_shm" ]; then
        echo "New in /dev/shm since the run began, without the run's prefix (not removed):"
        echo "$new_shm" | sed 's/^/  /'
      fi
    fi
    rm -f "$record/tmp.before" "$record/shm.before"
    if [ "$failed" = 0 ]; then echo "The run left nothing behind"; else exit 1; fi
    ;;
  *) echo "usage: suite_folder.sh start|leftovers RUN_DIR PREFIX RECORD_DIR" >&2; exit 2 ;;
esac
