#!/usr/bin/env bash
# Frames per second, lacked-frame ratio and CPU time of the own stream receiver
# (reading through its packet ring, and reading its UDP socket: KA7_STREAM_RING)
# against a fake GigE Vision camera (arv-fake-gv-camera-0.8, a test peer) in
# private network namespaces that the benchmark makes and removes itself, from
# a namespace of its own (`unshare -n`: no interface of the machine is seen or
# touched). Needs root (for the namespaces) and Debian's aravis-tools and
# aravis-tools-cli (the fake camera and the tool that sets it up). Everything runs on the first two
# cores, as on the smallest machine the program meets (KA7_BENCH_CORES
# overrides).
#
#   bench/camera/run.sh [BUILD] [--rate 30,max --seconds 10 --repeat 3 --lost 0 --no-udp --busy 8
#                                --floor-core same|next|N]
# prints each run (fps, frames, lacked frames, CPU time over the measured
# window, the camera side's CPU time, datagrams and reads, and per thread its
# CPU time and its sleeps and preemptions per frame delivered),
# then per way of reading the median run and the CPU time per frame. On the
# packet-ring path a floor reader of our own takes the same stream beside the
# client (same ring set-up, each payload copied once into a frame buffer,
# nothing else): each run and the summary print its CPU per frame, its lacked
# frames and the client's CPU per frame over it. The client and the floor
# share the last allowed core (--client-core), the fake camera the others
# (--floor-core next: the floor on the core below, the runs taking the two
# in turn);
# "max" among the rates asks --max-rate (1000): the camera then sends as fast
# as it can. --busy N adds N busy loops on the allowed cores.
#   bench/camera/run.sh [BUILD] --find-rate [--rate 30 --seconds 10 --max-rate 1000
#                                            --max-steps 12 --tolerance 5 --no-udp]
# searches the highest frame rate (default 1280x960, --width/--height) at which
# the camera sends the asked rate and the own client delivers every frame, none
# lacked: up from --rate by doubling, then bisection between the highest good
# and the lowest bad rate, at most --max-steps steps of --seconds per way of
# reading. It prints one line per step and way of reading, then the highest good
# rate with frames/s, CPU seconds per frame and the camera side's CPU there,
# and what fell short at the lowest bad rate ("limit:"): the fake camera
# itself (it sent fewer frames than asked), the kernel (packets dropped in the
# input backlog), or the own client (frames lacked packets, or were not handed
# out by the front end).
#
# Frames and CPU time are counted over the same window: after the stream has
# settled (0.5 s), before it stops; CPU time is the benchmark's own
# getrusage(RUSAGE_SELF) (every thread: receiver, assembler, front end,
# heartbeat). "camera side" is the fake camera's time from /proc: on a veth
# pair the receiving half of the network stack runs in the sender's context and
# is charged there; reading through the packet ring, the kernel copies the
# datagrams in that softirq work, while a UDP socket copies them in the
# reader's own recvmmsg.
#
# BUILD is a build folder that already holds bin/camera_stream_bench (say
# `ninja -C build camera_stream_bench` first). Without one, the benchmark is
# configured and built in a folder of its own (KA7_BENCH_BUILD, by default
# ~/.cache/ka7-bench/camera); the user's build folder is never touched.
for arg in "$@"; do
  case "$arg" in
    -h|--help)
      cat <<'USAGE'
Usage: bench/camera/run.sh [BUILD] [--rate 30,max --seconds 10 --repeat 3 --lost 0 --no-udp
                             --busy 8 --floor-core same|next|N]
       bench/camera/run.sh [BUILD] --find-rate [--rate 30 --seconds 10 --max-rate 1000
                             --max-steps 12 --tolerance 5 --no-udp]
The assist camera's stream client against Debian's fake GigE Vision camera in network namespaces
of its own, beside a minimal packet-ring reader as the floor: frames per second, lacked frames,
CPU per frame and the client/floor ratio; --find-rate finds the highest rate with no frame lacked.
Needs root and aravis-tools. BUILD holds bin/camera_stream_bench; without it the benchmark is
built in a folder of its own. camera_stream_bench --help lists every option.
USAGE
      exit 0 ;;
  esac
done
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source="$(cd "$here/../.." && pwd)"
build=""
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build="$1"
  shift
fi
if [ -n "$build" ]; then
  bin="$build/bin/camera_stream_bench"
  if [ ! -x "$bin" ]; then
    echo "run.sh: $bin is not built; build it there first (ninja -C $build camera_stream_bench)," >&2
    echo "        or give no build folder to have the benchmark built in a folder of its own" >&2
    exit 2
  fi
else
  own="${KA7_BENCH_BUILD:-${XDG_CACHE_HOME:-$HOME/.cache}/ka7-bench/camera}"
  if [ ! -f "$own/build.ninja" ]; then
    cmake -S "$source" -B "$own" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKA7_FUZZ=OFF >/dev/null
  fi
  cmake --build "$own" --target camera_stream_bench -- -j"${KA7_BENCH_JOBS:-4}" >/dev/null
  bin="$own/bin/camera_stream_bench"
fi
cores="${KA7_BENCH_CORES:-0,1}"
# A network namespace of its own from the start (loopback only, down): the
# benchmark makes its camera's and client's namespaces from there and never
# sees or touches an interface of the machine.
if ! unshare -n true 2>/dev/null; then
  echo "run.sh: needs \`unshare -n\` (root): the benchmark runs in network namespaces of its own" >&2
  exit 2
fi
exec taskset -c "$cores" unshare -n -- "$bin" "$@"
