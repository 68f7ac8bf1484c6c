#!/usr/bin/env bash
# Frames per second, lacked-frame ratio and CPU time of the own stream receiver
# and of Aravis's arv-camera-test-0.8, one after the other, against the same
# fake GigE Vision camera (arv-fake-gv-camera-0.8) in private network
# namespaces that the benchmark makes and removes itself. Needs root (for the
# namespaces) and Debian's aravis-tools. Everything runs on the first two
# cores, as on the smallest machine the program meets.
#   bench/camera/run.sh [build folder] [camera_stream_bench options...]
#   e.g. bench/camera/run.sh build --rate 30 --seconds 10 --lost 0
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
[ $# -gt 0 ] && shift
bin="$build/bin/camera_stream_bench"
if [ ! -x "$bin" ]; then
  cmake --build "$build" --target camera_stream_bench
fi
cores="${KA7_BENCH_CORES:-0,1}"
exec taskset -c "$cores" "$bin" "$@"
