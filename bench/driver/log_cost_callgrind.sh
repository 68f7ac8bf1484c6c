#!/usr/bin/env bash
# Instructions per round trip, logs off and at the default level, of a host
# calling the driver library in a loop (mic_log_cost_bench --host) and of the
# server that serves it, counted by callgrind: the figures do not move with the
# machine's load, as times do. Each count is the difference of a run of 3000
# and one of 1000 round trips, divided by 2000, the waits left out; of the
# server only the threads that carry a round trip (command thread, simulated
# body's worker, log writer).
#   bench/driver/log_cost_callgrind.sh [BIN, default build/bin]
# Needs valgrind, python3 and a C compiler. valgrind 3.19 knows neither
# pidfd_open nor futex_waitv: the waits fall back to short slices by themselves,
# and a small preload stands in for pidfd_open (a pipe that never becomes
# readable: the host looks alive until the run ends the server).
for arg in "$@"; do
  case "$arg" in
    -h|--help)
      cat <<'USAGE'
Usage: bench/driver/log_cost_callgrind.sh [BIN]
Instructions per round trip, logs off and at the default level, of a host calling the driver
library in a loop (mic_log_cost_bench --host) and of the server, counted by callgrind. BIN is the
folder of the built programs (default build/bin). Needs valgrind, python3 and a C compiler.
USAGE
      exit 0 ;;
  esac
done
set -euo pipefail
BIN=$(realpath "${1:-build/bin}")
WORK=$(mktemp -d /tmp/k7logcgXXXXXX)
trap 'rm -rf "$WORK"' EXIT
cat > "$WORK/shim.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>
long syscall(long n, ...) {
  va_list ap;
  va_start(ap, n);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
  va_end(ap);
  if (n == SYS_pidfd_open) {
    int p[2];
    return pipe(p) == 0 ? p[0] : -1;
  }
  static long (*real)(long, ...);
  if (!real) real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
  return real(n, a[0], a[1], a[2], a[3], a[4], a[5]);
}
EOF
cc -O2 -shared -fPIC -o "$WORK/shim.so" "$WORK/shim.c" -ldl
for mode in off on; do
  mkdir -p "$WORK/$mode/Orvel/Shared/Data/Ka7"
  if [ "$mode" = off ]; then printf '[LOG]\r\nLog_MaxCount=0\r\n'; else printf '[LOG]\r\n'; fi \
    > "$WORK/$mode/Orvel/Shared/Data/Ka7/Ka7SdkSettings.ini"
done

# run MODE TRIPS: host and server under callgrind, into $WORK/MODE-TRIPS
run() {
  local out="$WORK/$1-$2"
  mkdir -p "$out/rt"
  (
    export XDG_DATA_HOME="$WORK/$1" XDG_RUNTIME_DIR="$out/rt" XDG_CONFIG_HOME="$out/cfg"
    export KA7_IPC_PREFIX="k7cg$$$1$2_" LD_PRELOAD="$WORK/shim.so"
    valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$out/server.cg" -q \
      "$BIN/OrvelKa7S" "/FROM_KA7SDK$$" > "$out/server.txt" 2>&1 &
    local server=$!
    sleep 10  # the server under callgrind publishes itself
    valgrind --tool=callgrind --callgrind-out-file="$out/host.cg" -q "$BIN/mic_log_cost_bench" --host "$2" \
      > "$out/host.txt" 2>&1 || echo "host $1 $2 failed: $(grep -v '^--' "$out/host.txt" | tail -1)" >&2
    kill -TERM "$server"
    wait "$server" || true
  )
}
# A first run sets up the simulated body's files in each data folder.
run off 100 && run on 100
for trips in 1000 3000; do run off "$trips" & run on "$trips" & wait; done
python3 - "$WORK" <<'EOF'
import glob, re, subprocess, sys
work = sys.argv[1]
KEEP = ('_SDKCommandProc', 'CKa7SimCmdExec::ThreadProc', 'CLogger::WriterThread')
def count(path, only):
    out = subprocess.run(['callgrind_annotate', '--inclusive=yes', '--threshold=100', '--auto=no', path],
                         capture_output=True, text=True).stdout
    total = re.search(r'([\d,]+) \(100.0%\)\s+PROGRAM TOTALS', out)
    total = int(total.group(1).replace(',', '')) if total else 0
    wait, names = 0, []
    for line in out.splitlines():
        m = re.match(r'\s*([\d,]+) \([ \d.]+%\)\s+(.*)', line)
        if not m: continue
        names.append(m.group(2))
        if 'WaitForAnySpinning(ka7::platform::Waitable const*, int, int, int)' in m.group(2):
            wait = max(wait, int(m.group(1).replace(',', '')))
    if only and not any(k in n for n in names for k in KEEP): return 0
    return total - wait
def process(prefix, only):
    return sum(count(f, only) for f in (glob.glob(prefix + '-*') or [prefix]))
figures = {}
for mode in ('off', 'on'):
    per = [(process(f'{work}/{mode}-3000/{p}.cg', only) - process(f'{work}/{mode}-1000/{p}.cg', only)) / 2000
           for p, only in (('host', False), ('server', True))]
    figures[mode] = sum(per)
    print(f'logs {mode:3s}: host {per[0]:7.0f}  server {per[1]:7.0f}  total {sum(per):7.0f} instructions per round trip')
if figures['off'] > 0:
    print(f'logs at level 10 against logs off: {figures["on"] / figures["off"]:.2f}x the instructions')
EOF
