#!/usr/bin/env bash
# Every program the build makes (each executable file in the given program
# folders), every script in scripts/ and every benchmark script (bench/**.sh)
# answers --help and -h: exit status 0 within 20 s, its usage on standard
# output (a line starting "Usage", or GoogleTest's own help in a test
# program), and nothing run: no file made in its fresh home, data, config,
# cache, runtime or temporary folder, no shared-memory object under its name
# prefix, no process of it left behind. The programs a user starts answer
# --version and -v the same way, with the one line "<name> <version>", the
# version the project's CMakeLists.txt gives. No display is given: neither
# answer may need one. Four programs are checked at a time, each in folders
# of its own.
#   tests/check_tool_help.sh <source folder> <scratch folder> <program folder>...
set -u
if [ $# -lt 3 ]; then
  echo "Usage: tests/check_tool_help.sh <source folder> <scratch folder> <program folder>..." >&2
  exit 2
fi

# One program with one option, in the scratch folder `work` of its own; what
# is wrong goes to standard output.
# With `expected`, standard output must be that line alone.
check_one() {
  local source_dir=$1 work=$2 program=$3 option=$4 expected=${5:-}
  local name=${program#"$source_dir"/}
  local folders=(home data config cache run tmp)
  local f p
  for f in "${folders[@]}"; do mkdir -p "$work/$f"; done
  chmod 700 "$work/run"
  local prefix="ka7toolhelp${work##*/}_"
  local mark="$$-${work##*/}"
  local command
  case "$program" in
    *.sh | "$source_dir"/scripts/*) command=(bash "$program") ;;
    *) command=("$program") ;;
  esac
  # The processes there are before it: only those made since can be its.
  local -A before=()
  for p in /proc/[0-9]*; do before[${p#/proc/}]=1; done
  # Into files: a process left behind holding a pipe would hold the check too.
  (
    export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
    export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
    export KA7_IPC_PREFIX="$prefix" KA7_TOOL_HELP_RUN="$mark"
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
    exec timeout --kill-after=5 20 "${command[@]}" "$option" >"$work/out" 2>"$work/err" </dev/null
  )
  local status=$?
  if [ $status -ne 0 ]; then
    echo "$name $option: exit status $status"
    head -c 2000 "$work/err"
  elif [ -n "$expected" ]; then
    if [ "$(cat "$work/out")" != "$expected" ]; then
      echo "$name $option: not the line \"$expected\" alone on standard output"
      head -c 2000 "$work/out"
    fi
  elif ! grep -q -e '^Usage' -e '^This program contains tests written using Google Test' "$work/out"; then
    echo "$name $option: no line starting \"Usage\" on standard output"
    head -c 2000 "$work/out"
  fi
  # The processes made since that carry the mark in their environment: the
  # program's children and theirs, however they were started.
  local left="" made_since=()
  for p in /proc/[0-9]*; do [ -n "${before[${p#/proc/}]:-}" ] || made_since+=("$p/environ"); done
  if [ ${#made_since[@]} -gt 0 ]; then
    left=$(grep -lsz -- "^KA7_TOOL_HELP_RUN=$mark\$" "${made_since[@]}" 2>/dev/null | cut -d/ -f3)
  fi
  if [ -n "$left" ]; then
    echo "$name $option: left processes running: $(for p in $left; do
      tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null
      echo "($p)"
    done)"
    for p in $left; do kill -KILL "$p" 2>/dev/null; done
  fi
  local made
  made=$(cd "$work" && find "${folders[@]}" -mindepth 1 2>/dev/null | head -20)
  [ -n "$made" ] && echo "$name $option: made files: $(tr '\n' ' ' <<<"$made")"
  local shared=(/dev/shm/*"$prefix"*)
  if [ -e "${shared[0]}" ]; then
    echo "$name $option: made shared-memory objects: ${shared[*]#/dev/shm/}"
    rm -f "${shared[@]}"
  fi
  rm -rf "$work"
}

if [ "$1" = "--one" ]; then
  shift
  # At once: the checks run side by side into one file.
  report=$(check_one "$@")
  [ -z "$report" ] || printf '%s\n' "$report"
  exit 0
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

# The programs a user starts, each with the name its --version gives.
version=$(sed -n 's/^project(Ka7 VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "no project version in $source_dir/CMakeLists.txt" >&2
  exit 1
fi
declare -A says_version=([Ka7Control]="Ka7 Control" [OrvelKa7SimSetup]=OrvelKa7SimSetup [ka7simwindow]=ka7simwindow)

rm -rf "$work"
mkdir -p "$work"
run=0
for program in "${programs[@]}"; do
  for option in --help -h; do
    run=$((run + 1))
    printf '%s\0%s\0%s\0%s\0' "$work/$run" "$program" "$option" ""
  done
  name=$(basename "$program")
  if [ -n "${says_version[$name]:-}" ] && [ -x "$program" ]; then
    for option in --version -v; do
      run=$((run + 1))
      printf '%s\0%s\0%s\0%s\0' "$work/$run" "$program" "$option" "${says_version[$name]} $version"
    done
  fi
done | xargs -0 -n 4 -P 4 bash "$0" --one "$source_dir" >"$work/failures"
failures=$(cat "$work/failures")
rm -rf "$work"
for name in "${!says_version[@]}"; do
  found=""
  for program in "${programs[@]}"; do
    [ "$(basename "$program")" = "$name" ] && found=1
  done
  [ -n "$found" ] || failures+="${failures:+$'\n'}$name: not among the programs built"
done
if [ -n "$failures" ]; then
  printf '%s\n' "$failures"
  exit 1
fi
echo "${#programs[@]} programs print their usage with --help and -h, ${#says_version[@]} their version with" \
  "--version and -v, and run nothing"
