#!/usr/bin/env bash
# The folder and shared objects of a run of the tests, and what a run leaves
# behind. A run is named k7t<8 hex> (tests/suite/suite_run.cmake); all it
# makes in the temporary folder begins with its name, its shared objects with
# its name and "_". Its processes carry its folder (TMPDIR) or its prefix
# (KA7_TEST_RUN_PREFIX, KA7_IPC_PREFIX) in their environment.
#   suite_folder.sh root TMP_ROOT LIMIT
#     the folder the run's folder goes in: TMP_ROOT where its path has at
#     most LIMIT characters (the tests' socket paths lie below it, and have
#     little room) and, for a run as root, other users can pass through it
#     (tests run programs as the user nobody); else /tmp, where it is so,
#     and a line on standard error that says why; else nothing, exit 1, and
#     a line that says what the tests need.
#   suite_folder.sh keep TMP_ROOT RUN_NAME
#     as ctest reads the tests: records ctest's process in
#     TMP_ROOT/RUN_NAME.ctest and starts the run's keeper, which holds a lock
#     on TMP_ROOT/RUN_NAME.run while ctest lives and then ends the run's
#     processes and removes whatever the run left (a run stopped before its
#     check); returns once it holds it.
#   suite_folder.sh start
#     the first test: ends the processes of runs that have ended and removes
#     what they left (their keeper went with them, or they had none), makes
#     the run's folder ($TMPDIR), and records what the temporary folder and
#     /dev/shm hold.
#   suite_folder.sh leftovers
#     after the last test: names and ends the run's processes still there,
#     names and removes what the run left in its folder and the shared
#     objects of its prefix ($KA7_TEST_RUN_PREFIX), and fails when there were
#     shared objects (folders too under KA7_TEST_STRICT_FOLDERS=1); names of
#     this suite's kind new in the temporary folder or /dev/shm outside them
#     are named only.
set -u
mode=${1:-}

# The names in a folder, in the order of their bytes. As the commands below,
# in as few processes as will do: on a loaded machine each costs.
listing() { LC_ALL=C ls -A1 -- "$1" 2>/dev/null; }

# A run's name, as the keeper's lock and the other runs' names are told.
run_name_re='k7t[0-9a-f]{8}'

# Shared objects named with a run's prefix.
objects_of() {
  local object
  for object in /dev/shm/"$1"_*; do
    [ -e "$object" ] && echo "${object#/dev/shm/}"
  done
  return 0
}

# The processes of the run `name` (their ids), but for this one and its own:
# those whose environment gives them the run's folder or prefix. Whoever
# started them and however (in a session of their own, stopped, as another
# user), a test's processes inherit these; no other process has the name.
processes_of() {
  local name=$1 self=$$ sub=$BASHPID file pid
  # The search itself runs without the run's names.
  env -u TMPDIR -u KA7_TEST_RUN_PREFIX -u KA7_IPC_PREFIX \
    grep -lsaEz -- "^(TMPDIR=.*/$name(/.*)?|KA7_TEST_RUN_PREFIX=${name}_|KA7_IPC_PREFIX=${name}_.*)\$" \
    /proc/[0-9]*/environ 2>/dev/null |
    while read -r file; do
      pid=${file#/proc/}; pid=${pid%/environ}
      [ "$pid" = "$self" ] || [ "$pid" = "$sub" ] || [ "$pid" = "$BASHPID" ] || echo "$pid"
    done
}

# Ends the processes of the run `name` (SIGKILL: a stopped one too), until
# none is left or 20 s have passed; with `say`, names them first.
end_processes() {
  local name=$1 say=$2 until=$((SECONDS + 20)) pids pid
  pids=$(processes_of "$name")
  if [ "$say" = 1 ] && [ -n "$pids" ]; then
    echo "Processes of the run $name still running (ended):"
    for pid in $pids; do
      echo "  $pid $({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | cut -c1-200)"
    done
  fi
  while [ -n "$pids" ]; do
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null
    [ "$SECONDS" -lt "$until" ] || { echo "Processes of the run $name that could not be ended: $pids"; return 1; }
    sleep 0.05
    pids=$(processes_of "$name")
  done
}

# The start of a process as /proc tells it (its start time since boot), which
# with its id and the boot names it once and for all; empty when it has ended.
started_of() {
  local stat boot
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  read -r boot 2>/dev/null </proc/sys/kernel/random/boot_id
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  [ "$1" = Z ] || echo "${20} $boot"
}

# Whether the run `name` under `root` still runs: its keeper holds its lock,
# or the ctest it recorded is still the same process.
run_lives() {
  local root=$1 name=$2 pid started
  if [ -f "$root/$name.run" ] && command -v flock >/dev/null; then
    (exec 8<"$root/$name.run" && flock -n 8) 2>/dev/null || return 0
  fi
  if read -r pid started 2>/dev/null <"$root/$name.ctest"; then
    [ -n "$pid" ] && [ "$(started_of "$pid")" = "$started" ] && return 0
  fi
  return 1
}

# Why the folder $1 cannot hold the runs' folders (limit $2), one line; nothing when it can.
unfit() {
  local dir=$1 limit=$2 real part modes=() parts=() i
  if [ "${#dir}" -gt "$limit" ]; then
    echo "$dir is ${#dir} characters long, longer than the $limit the tests' socket paths leave it"
    return
  fi
  if [ ! -d "$dir" ] || [ ! -w "$dir" ]; then
    echo "$dir is not a folder this user can write in"
    return
  fi
  [ "$EUID" = 0 ] || return 0
  real=$(realpath -e "$dir" 2>/dev/null) || { echo "$dir cannot be resolved"; return; }
  # The folder and each one above it, up to /, with their modes.
  part=$real
  while :; do
    parts+=("$part")
    [ "$part" = / ] && break
    part=${part%/*}
    [ -n "$part" ] || part=/
  done
  mapfile -t modes < <(stat -L -c %a -- "${parts[@]}" 2>/dev/null)
  [ "${#modes[@]}" = "${#parts[@]}" ] || { echo "$dir cannot be resolved"; return; }
  for i in "${!parts[@]}"; do
    if [ $((0${modes[i]} & 1)) = 0 ]; then
      echo "${parts[i]} (mode ${modes[i]}) lets no other user pass, and tests run programs as the user nobody"
      return
    fi
  done
}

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
  start|leftovers)
    # The run's names go as arguments: this script's own processes carry
    # none of them, and no search for the run's processes finds them.
    if [ -z "${KA7_SUITE_BARE:-}" ]; then
      exec env -u TMPDIR -u KA7_TEST_RUN_PREFIX -u KA7_IPC_PREFIX KA7_SUITE_BARE=1 \
        bash "$0" "$mode" "${TMPDIR:?}" "${KA7_TEST_RUN_PREFIX:?}"
    fi
    ;;
esac

case "$mode" in
  root)
    given=$2 limit=$3
    why=$(unfit "$given" "$limit")
    if [ -z "$why" ]; then
      echo "$given"
    elif [ "$given" != /tmp ] && [ -z "$(unfit /tmp "$limit")" ]; then
      echo /tmp
      echo "The test run's folder is made in /tmp, not in TMPDIR: $why." >&2
    else
      echo "The tests need a temporary folder (TMPDIR, else /tmp) whose path has at most $limit characters$(
        [ "$EUID" = 0 ] && echo " and that other users can pass through"): $why." >&2
      exit 1
    fi
    ;;
  keep)
    root=$2 name=$3
    # ctest's process, for a later run to tell whether this one still runs
    # when it has no keeper (no setsid or flock, or the keeper was killed).
    started=$(started_of "$PPID")
    if [ -n "$started" ]; then
      echo "$PPID $started" >"$root/$name.ctest.part" && mv -f "$root/$name.ctest.part" "$root/$name.ctest"
    fi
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
    flock -n 9 || { echo "cannot take the lock of $root/$name.starting" >&2; exit 1; }
    mv -f "$root/$name.starting" "$root/$name.run" || exit 1
    exec </dev/null >/dev/null 2>&1
    # Until ctest has ended, however it ended; then the tests it left
    # running (it was killed alone, or they ignored its end) end before
    # their folder goes.
    tail -s 0.2 --pid="$run" -f /dev/null 9>&-
    end_processes "$name" 0
    remove_run "$root" "$name" 0
    rm -f "$root/$name.ctest" "$root/$name.run"
    ;;
  start)
    run_dir=$2 prefix=$3
    root=${run_dir%/*} name=${run_dir##*/}
    [ -n "$root" ] || root=/
    # Runs that have ended before their check (stopped, or their keeper was
    # killed with them, or they had none): their processes ended, what they
    # left said and removed. A live run's lock is held by its keeper, or its
    # ctest still runs.
    declare -A seen=()
    for other in "$root"/k7t*; do
      [[ ${other##*/} =~ ^($run_name_re)(\.run|\.ctest|\.starting)?$ ]] || continue
      other=${BASH_REMATCH[1]}
      [ "$other" = "$name" ] || [ -n "${seen[$other]:-}" ] && continue
      seen[$other]=1
      run_lives "$root" "$other" && continue
      end_processes "$other" 1
      remove_run "$root" "$other" 1
      rm -f "$root/$other.run" "$root/$other.ctest" "$root/$other.starting"
    done
    [ "${prefix%_}" = "$name" ] || echo "The run's prefix $prefix does not name its folder $run_dir"
    # As open as the temporary folder: some tests run programs as another user.
    mkdir -p "$run_dir" && chmod 1777 "$run_dir" || { echo "Cannot make $run_dir"; exit 1; }
    listing "$root" >"$root/$name.tmp.part" && mv "$root/$name.tmp.part" "$root/$name.tmp.before"
    listing /dev/shm >"$root/$name.shm.part" && mv "$root/$name.shm.part" "$root/$name.shm.before"
    echo "The run's folder is $run_dir, its shared objects begin with $prefix"
    ;;
  leftovers)
    run_dir=$2 prefix=$3
    root=${run_dir%/*} name=${run_dir##*/}
    [ -n "$root" ] || root=/
    failed=0
    # Every test has ended: a process of the run still there outlived its
    # test (a server a moment after its test, on a loaded machine), and is
    # named and ended, before its folder goes.
    end_processes "$name" 1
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
  *) echo "usage: suite_folder.sh root TMP_ROOT LIMIT | keep TMP_ROOT RUN_NAME | start | leftovers" >&2; exit 2 ;;
esac
