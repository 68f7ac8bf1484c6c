/*
 * Builds the names under which the driver library and the server find each other's shared blocks,
 * locks and events, and removes those names again. Each name function fills the product prefix,
 * and for per-row events the row, into a fixed pattern. The removal walks the list built from
 * these same functions, so an object missing from that list keeps its name.
 */
#include "LinkLayout.h"
#include "RequestSlots.h"

#include "SharedMemory.h"

#include <cstdio>

namespace ka7::link {
namespace {

std::string Format(const char* pattern) {
  char buf[128];
  std::snprintf(buf, sizeof buf, pattern, kProductPrefix);
  return buf;
}

// The pattern must hold %s before %d, matching the argument order; row 5 in the INFO pattern gives
// "Global\CMMMSGPRC_KA7_INFO_5_MSG_C0826.EVENT". A result over 127 characters would be cut short.
std::string Format(const char* pattern, int row) {
  char buf[128];
  std::snprintf(buf, sizeof buf, pattern, kProductPrefix, row);
  return buf;
}

}  // namespace

std::string ExeInfoMappingName() { return Format("_COMMEXEINFO_MM_%s_READWRITE_C0826_.FILE"); }
std::string ExeInfoMutexName() { return Format("Global\\COMMEXEINFO_MM_%s_PLOCK_C0826_.MUTEX"); }
std::string MsgBufferMappingName() { return Format("_COMMBUFF_%s_READWRITE_C0826_.FILE"); }
std::string EventPartMappingName() { return Format("_COMMBUFF_%s_EVPART_READWRITE_C0826_.FILE"); }
std::string PlockName() { return Format("Global\\COMMBUFF_%s_PLOCK_MSG_C0826_.MUTEX"); }
std::string SlockName() { return Format("Global\\COMMBUFF_%s_SLOCK_MSG_C0826_.MUTEX"); }
std::string ClockName() { return Format("Global\\COMMBUFF_%s_CLOCK_MSG_C0826_.MUTEX"); }
// Some patterns end in "C0826_" and others in "C0826"; the spelling is part of the name, so
// evening it out would make a differently built program miss the object.
std::string ExchangeLockName() { return Format("Global\\CMMMSGPRC_%s_SLOCK_MSG_C0826.MUTEX"); }
std::string MlockName() { return Format("Global\\CMMMSGPRC_%s_MLOCK_MSG_C0826.MUTEX"); }
std::string SendEventName() { return Format("Global\\CMMMSGPRC_%s_SEND_MSG_C0826_.EVENT"); }
std::string AckEventName() { return Format("Global\\CMMMSGPRC_%s_ACK__MSG_C0826_.EVENT"); }
std::string ResEventName() { return Format("Global\\CMMMSGPRC_%s_RES__MSG_C0826_.EVENT"); }
// The row is not range-checked here; only 0 to 31 are covered by the removal list.
std::string InfoEventName(int row) { return Format("Global\\CMMMSGPRC_%s_INFO_%d_MSG_C0826.EVENT", row); }
std::string IoptEventName(int row) { return Format("Global\\CMMMSGPRC_%s_IOPT_%d_MSG_C0826.EVENT", row); }

std::string RequestSlotsMappingName() { return Format("_COMMBUFF_%s_REQSLOTS_READWRITE_C0826_.FILE"); }

std::vector<std::string> ServerLinkObjectNames() {
  std::vector<std::string> names = {ExeInfoMappingName(), ExeInfoMutexName(), MsgBufferMappingName(),
                                    EventPartMappingName(), PlockName(), SlockName(), ClockName(),
                                    ExchangeLockName(), MlockName(), SendEventName(), AckEventName(),
                                    ResEventName(), RequestSlotsMappingName()};
  // Two events per client row: 13 fixed names plus 2 * 32 make 77.
  for (int row = 0; row < kClientRows; ++row) {
    names.push_back(InfoEventName(row));
    names.push_back(IoptEventName(row));
  }
  return names;
}

int RemoveServerLinkObjects() {
  int removed = 0;
  // Mutexes and events are unlinked through the same call as the mappings; a name whose unlink
  // reports false is not counted and does not stop the loop.
  for (const std::string& name : ServerLinkObjectNames()) removed += platform::SharedSegment::Unlink(name) ? 1 : 0;
  return removed;
}

}  // namespace ka7::link
