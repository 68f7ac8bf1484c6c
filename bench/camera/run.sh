#!/usr/bin/env bash
# Frames per second, lacked-frame ratio and CPU time of the own stream receiver
# (reading through its packet ring, and reading its UDP socket: KA7_STREAM_RING)
# and of Aravis's arv-camera-test-0.8, one after the other, against the same
# fake GigE Vision camera (arv-fake-gv-camera-0.8) in private network
# namespaces that the benchmark makes and removes itself. Needs root (for the
# namespaces) and Debian's aravis-tools. Everything runs on the first two
# cores, as on the smallest machine the program meets.
# CPU time is whole-process user + system time: for the own client the
# benchmark's own getrusage(RUSAGE_SELF) over the measured window only (after
# the stream has settled, before it stops; every thread: receiver, assembler,
# front end, heartbeat), the same window its frames are counted in; for Aravis
# getrusage(RUSAGE_CHILDREN) over the arv-camera-test process, its start-up
# included. "camera side" is the fake camera's time from /proc: on a
# veth pair the receiving half of the network stack runs in the sender's
# context and is charged there. Aravis, and the own client by default, read
# through a packet socket ring, so the kernel copies their datagrams in that
# softirq work, while a UDP socket copies them in the reader's own recvmmsg;
# the ratio "with the camera side" compares the whole work. The own client's
# CPU time includes the front end's copy of every frame, which Aravis's test
# tool does not make.
#   bench/camera/run.sh [build folder] [camera_stream_bench options...]
#   e.g. bench/camera/run.sh build --rate 30 --seconds 10 --lost 0 [--no-udp]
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
