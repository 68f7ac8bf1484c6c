#!/usr/bin/env bash
# Every program the build makes (each executable file in the given program
# folders), every script in scripts/ and every benchmark script (bench/**.sh)
# answers --help and -h: exit status 0 within 20 s, its usage on standard
# output (a line starting "Usage", or GoogleTest's own help in a test
# program), and nothing run: no file made in its fresh home, data, config,
# cache, runtime or temporary folder, no shared-memory object under its name
# prefix, no process of it left behind. No display is given: the usage must
# not need one.
#   tests/check_tool_help.sh <source folder> <scratch folder> <program folder>...
set -u
if [ $# -lt 3 ]; then
  echo "Usage: tests/check_tool_help.sh <source folder> <scratch folder> <program folder>..." >&2
  exit 2
fi
source_dir=$1
work=$2
shift 2

programs=()
for folder in "$@"; do
  [ -d "$folder" ] || continue
  for file in "$folder"/*; do
    case "$(basename "$file")" in
      lib*.so | lib*.so.*) continue ;;
    esac
    [ -f "$file" ] && [ -x "$file" ] && programs+=("$file")
  done
done
for file in "$source_dir"/scripts/*; do
  [ -f "$file" ] && programs+=("$file")
done
while IFS= read -r file; do
  programs+=("$file")
done < <(find "$source_dir/bench" -name '*.sh' -type f | sort)
if [ ${#programs[@]} -lt 10 ]; then
  echo "only ${#programs[@]} programs found in $* and the scripts: the build is not there" >&2
  exit 1
fi

# Private folders and names, should a program run after all.
rm -rf "$work"
folders=(home data config cache run tmp)
for f in "${folders[@]}"; do mkdir -p "$work/$f"; done
chmod 700 "$work/run"
prefix="ka7toolhelp$$_"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
export KA7_IPC_PREFIX="$prefix"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# The processes that carry `mark` in their environment: the program's own
# children and theirs, however they were started.
marked() {
  grep -lsz -- "^KA7_TOOL_HELP_RUN=$1\$" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}

failures=""
fail() { failures+="$1"$'\n'; }
run=0
for program in "${programs[@]}"; do
  name=${program#"$source_dir"/}
  case "$program" in
    *.sh | "$source_dir"/scripts/*) command=(bash "$program") ;;
    *) command=("$program") ;;
  esac
  for option in --help -h; do
    run=$((run + 1))
    mark="$$-$run"
    # Into files: a process left behind holding a pipe would hold the check too.
    KA7_TOOL_HELP_RUN=$mark timeout --kill-after=5 20 "${command[@]}" "$option" >"$work/out" 2>"$work/err" </dev/null
    status=$?
    out=$(cat "$work/out")
    if [ $status -ne 0 ]; then
      fail "$name $option: exit status $status"$'\n'"$(head -c 2000 "$work/err")"
    elif ! grep -q '^Usage' <<<"$out" && ! grep -q '^This program contains tests written using Google Test' <<<"$out"; then
      fail "$name $option: no line starting \"Usage\" on standard output"$'\n'"$(head -c 2000 <<<"$out")"
    fi
    left=$(marked "$mark")
    if [ -n "$left" ]; then
      fail "$name $option: left processes running: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null; echo "($p)"; done)"
      for p in $left; do kill -KILL "$p" 2>/dev/null; done
    fi
    made=$(cd "$work" && find "${folders[@]}" -mindepth 1 2>/dev/null | head -20)
    if [ -n "$made" ]; then
      fail "$name $option: made files: $(tr '\n' ' ' <<<"$made")"
      for f in "${folders[@]}"; do find "$work/$f" -mindepth 1 -delete 2>/dev/null; done
    fi
    shared=$(ls /dev/shm 2>/dev/null | grep -F -- "$prefix")
    if [ -n "$shared" ]; then
      fail "$name $option: made shared-memory objects: $(tr '\n' ' ' <<<"$shared")"
      for s in $shared; do rm -f "/dev/shm/$s"; done
    fi
  done
done
rm -rf "$work"
if [ -n "$failures" ]; then
  printf '%s' "$failures"
  exit 1
fi
echo "${#programs[@]} programs print their usage with --help and -h, and run nothing"
