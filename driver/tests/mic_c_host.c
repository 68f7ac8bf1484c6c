/*
 * A plain C host of the driver library: loads it by absolute path, opens the
 * simulated body, passes raw packets through the binary channel, receives status
 * pages on the library's thread, closes and unloads it.
 *
 *   mic_c_host /abs/path/libKa7_Mic_Driver.so
 *
 * Exit code 0 when every step behaved; otherwise the number of the failed step,
 * with a line on stderr.
 */
#define _POSIX_C_SOURCE 200809L
#include "Ka7_Mic_Driver.h"
#include "ToolUsage.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* Returns from the enclosing function, so it only fits functions returning int; used in main, the
   step number becomes the exit code. The do/while makes it one statement, so it can follow an
   unbraced if. */
#define FAIL(step, ...)                 \
  do {                                  \
    fprintf(stderr, "step %d: ", step); \
    fprintf(stderr, __VA_ARGS__);       \
    fputc('\n', stderr);                \
    return step;                        \
  } while (0)

/* dlsym hands back an untyped address, so nothing checks these signatures against the library.
   Each one has to match its export exactly, or the call through it is undefined. */
typedef int32_t (*Fn_GetDeviceList)(int32_t*, uint32_t**);
typedef int32_t (*Fn_Open)(int32_t, uint64_t*, uint32_t, char16_t*);
typedef int32_t (*Fn_Close)(void);
typedef int32_t (*Fn_DedicatedCommand)(DedicatedCommandParam*, void*);
typedef int32_t (*Fn_GeneralCallbackSet)(MIC_GeneralCallback);
typedef int32_t (*Fn_DedicatedCallbackSet)(MIC_DedicatedCallback);
typedef int32_t (*Fn_MetaDataCallbackSet)(MIC_MetaDataCallback);
typedef int32_t (*Fn_Convert_Dev2Phys)(uint64_t, int32_t, double*);

/* Written before dlopen and only read afterwards, so the library's threads can compare against it
   without a lock. */
static pthread_t g_main;
static atomic_int g_pages;
static atomic_int g_pagesOnMain;
static atomic_int g_pageOneSeen;

static void OnStatus(const uint8_t packet[64]) {
  (void)packet;
  /* Counted before the flag below is stored, so once main sees the flag, a page delivered on its
     own thread is already in the count. */
  if (pthread_equal(pthread_self(), g_main)) atomic_fetch_add(&g_pagesOnMain, 1);
  atomic_fetch_add(&g_pages, 1);
  atomic_store(&g_pageOneSeen, 1);
}
static void OnGeneral(uint32_t code, uint64_t* record) { (void)code; (void)record; }
static void OnDedicated(uint32_t code, int32_t* param) { (void)code; (void)param; }
static void OnMeta(uint64_t value) { (void)value; }

static void SetName(DedicatedCommandParam* p, const char* name) {
  /* Clears param as well as the name, so callers must assign in.param after this call, not before
     it. */
  memset(p, 0, sizeof *p);
  /* Copies at most 255 units; the zeros written above supply the terminator. */
  for (size_t i = 0; name[i] && i < 255; ++i) p->command[i] = (char16_t)name[i];
}

/* A name from the header's constants, as a host that needs nothing else writes it. */
static void SetNameW(DedicatedCommandParam* p, const char16_t* name) {
  /* Leaves param as it was, unlike SetName. */
  memset(p->command, 0, sizeof p->command);
  for (size_t i = 0; name[i] && i < 255; ++i) p->command[i] = name[i];
}

static int SameText(const char16_t* a, const char* b) {
  size_t i = 0;
  /* A shorter text in a differs at its terminator, so the loop never reads beyond it. */
  for (; b[i]; ++i)
    if (a[i] != (char16_t)b[i]) return 0;
  /* Reaching the end of b is not enough: a must end there too, so a longer message with the same
     beginning does not match. */
  return a[i] == 0;
}

static void Nap(long ms) {
  /* Splits the milliseconds because tv_nsec must stay below one second: 1500 gives 1 s and
     500000000 ns. */
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

static int ThreadCount(void) {
  /* Linux keeps one directory per thread here, named by its id; the entries starting with a dot
     are not threads. */
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  struct dirent* e;
  while ((e = readdir(d)) != NULL)
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

static const char kUsage[] =
    "Usage: mic_c_host /abs/path/libKa7_Mic_Driver.so\n"
    "A plain C host of the driver library: loads it by absolute path, opens the simulated body,\n"
    "passes raw packets through the binary channel, receives status pages on the library's thread,\n"
    "closes and unloads it. Exit code 0 when every step behaved; otherwise the number of the\n"
    "failed step, with a line on stderr.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc < 2 || argv[1][0] != '/') return Ka7Usage(kUsage, stderr, 1);
  g_main = pthread_self();
  /* Taken before the library is loaded, as the baseline for the comparison after unloading. */
  const int threadsBefore = ThreadCount();

  /* RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
     keeps the library's symbols out of the global scope, so they are reached through this handle. */
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) FAIL(2, "dlopen: %s", dlerror());
  Fn_GetDeviceList getList = (Fn_GetDeviceList)dlsym(lib, "MIC_GetDeviceList");
  Fn_Open simOpen = (Fn_Open)dlsym(lib, "MIC_SimulatorOpen");
  Fn_Close closeFn = (Fn_Close)dlsym(lib, "MIC_Close");
  Fn_DedicatedCommand command = (Fn_DedicatedCommand)dlsym(lib, "MIC_DedicatedCommand");
  Fn_GeneralCallbackSet setGeneral = (Fn_GeneralCallbackSet)dlsym(lib, "MIC_GeneralCallbackSet");
  Fn_DedicatedCallbackSet setDedicated = (Fn_DedicatedCallbackSet)dlsym(lib, "MIC_DedicatedCallbackSet");
  Fn_MetaDataCallbackSet setMeta = (Fn_MetaDataCallbackSet)dlsym(lib, "MIC_MetaDataCallbackSet");
  Fn_Convert_Dev2Phys dev2phys = (Fn_Convert_Dev2Phys)dlsym(lib, "MIC_Convert_Dev2Phys");
  if (!getList || !simOpen || !closeFn || !command || !setGeneral || !setDedicated || !setMeta || !dev2phys)
    FAIL(3, "a MIC_ function is missing");
  /* Here a null result is the good one: the internal C++ function and the attach helper must not
     be exported. */
  if (dlsym(lib, "_ZN3ka76driver12TheMicDeviceEv") || dlsym(lib, "AttachLibrary"))
    FAIL(3, "an inner symbol is visible");

  /* The device list starts the server; its table holds only unused entries past the count. */
  int32_t count = -1;
  uint32_t* types = NULL;
  /* The starting values -1 and NULL expose a call that returns 0 without filling its outputs. */
  if (getList(&count, &types) != 0 || count < 0 || types == NULL) FAIL(4, "device list: count %d", count);
  for (int i = count; i < 100; ++i)
    if (types[i] != 0xFFFFFFFFu) FAIL(4, "entry %d is %u", i, types[i]);

  if (setGeneral(OnGeneral) != 0 || setDedicated(OnDedicated) != 0 || setMeta(OnMeta) != 0) FAIL(5, "callback setters");

  uint64_t accessories = 0;
  char16_t message[64];
  if (simOpen(7, &accessories, 64, message) != 0) FAIL(6, "simulator open failed");
  if (!SameText(message, "Connected to simulator.")) FAIL(6, "open message");
  /* Refused although the index differs from the first open, and the message buffer is still
     written. */
  if (simOpen(0, &accessories, 64, message) != -10 || !SameText(message, "Already connected."))
    FAIL(7, "a second open must be refused");
  /* Entry 100 lies just past the list checked above. The pointer from the device list call is read
     again, so the open must have updated that same table. */
  if (types[100] == 0) FAIL(7, "open controller type not recorded");

  DedicatedCommandParam in;
  SetName(&in, "SET_STATUS_CALLBACK_FROM_MIC");
  /* The callback's address travels as a plain integer in the 64-bit parameter. */
  in.param = (uint64_t)(uintptr_t)&OnStatus;
  if (command(&in, NULL) != 0) FAIL(8, "status callback set");
  uint64_t stored = 0;
  SetName(&in, "GET_STATUS_CALLBACK_FROM_MIC");
  if (command(&in, &stored) != 0 || stored != (uint64_t)(uintptr_t)&OnStatus) FAIL(8, "status callback get");

  int32_t systemType = 0;
  SetNameW(&in, MIC_CMD_GET_SYSTEM_TYPE);
  if (command(&in, &systemType) != 0 || systemType < 11 || systemType > 14) FAIL(9, "system type %d", systemType);

  /* A raw packet out and its answer back; code 1100 is one the server counts. */
  uint8_t packet[64] = {0};
  /* Bytes 2 and 3 hold the code, high byte first, giving 1100 in hex. The 42 in byte 9 is a value
     to recognise in the answer. */
  packet[0] = 1;
  packet[2] = 0x11;
  packet[3] = 0x00;
  packet[9] = 42;
  uint8_t sent[64], answer[64];
  /* If the copy were never written, this filler would read as sequence 0xEEEE, or 61166, which the
     range check rejects. */
  memset(sent, 0xEE, sizeof sent);
  SetName(&in, "SEND_BINARY_DATA_TO_MIC");
  in.param = (uint64_t)(uintptr_t)packet;
  if (command(&in, sent) != 0) FAIL(10, "send");
  /* The sequence is stored high byte first: 0x01 and 0x2C would give 300. Only the 60 bytes before
     it must equal the packet passed in. */
  const int seq = sent[60] << 8 | sent[61];
  if (seq < 1 || seq > 32767 || memcmp(sent, packet, 60) != 0) FAIL(10, "sent copy, sequence %d", seq);
  SetName(&in, "RECIVE_BINARY_DATA_FROM_MIC");
  /* The sent copy is passed, not the original packet, because it carries the sequence number that
     the answer must repeat. */
  in.param = (uint64_t)(uintptr_t)sent;
  memset(answer, 0, sizeof answer);
  if (command(&in, answer) != 0) FAIL(11, "receive");
  if (answer[1] != 0xA0 || answer[2] != 0x11 || answer[3] != 0x00 || answer[9] != 42 ||
      (answer[60] << 8 | answer[61]) != seq)
    FAIL(11, "answer does not match its command");

  /* The counted answer changes page 1's counters: a status page reaches the callback. */
  for (int i = 0; i < 500 && !atomic_load(&g_pageOneSeen); ++i) Nap(10);
  /* The loop allows 500 naps of 10 ms; checking the flag again accepts a page that came during the
     last one. */
  if (!atomic_load(&g_pageOneSeen)) FAIL(12, "no status page within 5 s");
  if (atomic_load(&g_pagesOnMain) != 0) FAIL(12, "a status page arrived on the calling thread");

  BinaryCounters counters;
  memset(&counters, 0, sizeof counters);
  SetName(&in, "GET_BINARY_COUNTER_FROM_MIC");
  /* At least one is required, not exactly one. */
  if (command(&in, &counters) != 0 || counters.counter[0][0] < 1) FAIL(13, "counter of 1100: %u", counters.counter[0][0]);

  SetName(&in, "NO_SUCH_COMMAND");
  if (command(&in, NULL) != -5) FAIL(14, "unknown name");
  double physical = 0;
  /* The Z factor is 0.01, so 12345 becomes 123.45; the bounds leave 0.001 on either side for
     rounding. */
  if (dev2phys(MIC_DATA_MASK_ZPOSITION, 12345, &physical) != 0 || physical < 123.449 || physical > 123.451)
    FAIL(15, "conversion %f", physical);

  if (closeFn() != 0) FAIL(16, "close");
  /* With nothing open any more, a close must report -10 rather than succeed again. */
  if (closeFn() != -10) FAIL(16, "second close");
  /* From here on, none of the function pointers taken from the library may be called. */
  if (dlclose(lib) != 0) FAIL(17, "dlclose: %s", dlerror());
  /* Unloading joins every thread the library started. */
  const int threadsAfter = ThreadCount();
  if (threadsAfter != threadsBefore) FAIL(18, "%d threads before load, %d after unload", threadsBefore, threadsAfter);
  printf("pages=%d\n", atomic_load(&g_pages));
  return 0;
}
