/*
 * Opens the named locks and events of an exchange and hands out the INFO and IOPT events of the
 * client rows. Init makes the shared objects; a row's event is made by RowEvent at the first
 * request and then kept in a table under rowMutex_, so later calls return the same object until
 * Close.
 */
#include "CommMsgPrc.h"

#include "LastError.h"
#include "Logger.h"

#include <tuple>

namespace ka7::link {

using platform::Event;

bool CCommMsgPrc::Init() {
  if (isOpen()) return true;
  auto& L = log::Logger();
  // Exchanges in turns: a client that asks again at once queues behind the others
  // instead of starving them. The message lock is held only for copies.
  using Order = platform::NamedMutex::Order;
  for (auto [m, name, order] : {std::tuple{&exchange_, ExchangeLockName(), Order::Arrival},
                                std::tuple{&mlock_, MlockName(), Order::Any}}) {
    if (m->Open(name, true, order) != 0) {
      L.Printf(-1, ": Failure to CreateMutex.[Err.%u,'%s']", platform::GetLastError(), name.c_str());
      return false;
    }
  }
  // isOpen tests only these events, so opening them after the locks means that true implies the
  // locks opened too.
  for (auto [e, name] : {std::pair{&send_, SendEventName()}, std::pair{&res_, ResEventName()},
                         std::pair{&ack_, AckEventName()}}) {
    if (e->Open(name, Event::Kind::AutoReset, true) != 0) {
      L.Printf(-1, ": Failure to CreateEvent.[Err.%u,'%s']", platform::GetLastError(), name.c_str());
      return false;
    }
  }
  L.Printf(10, ": '%s', '%s', '%s'", SendEventName().c_str(), ResEventName().c_str(), AckEventName().c_str());
  return true;
}

void CCommMsgPrc::Close() {
  send_.Close();
  res_.Close();
  ack_.Close();
  exchange_.Close();
  mlock_.Close();
  // The tables own the row events: pointers given out earlier are invalid after this.
  std::lock_guard<std::mutex> lock(rowMutex_);
  for (auto& e : info_) e.reset();
  for (auto& e : iopt_) e.reset();
}

Event* CCommMsgPrc::RowEvent(std::unique_ptr<Event>* table, int row, bool info) {
  if (!ValidRow(row)) return nullptr;
  std::lock_guard<std::mutex> lock(rowMutex_);
  if (!table[row]) {
    const std::string name = info ? InfoEventName(row) : IoptEventName(row);
    auto e = std::make_unique<Event>();
    // Tries to join an event that already exists under this name, and creates one only when that
    // fails.
    if (e->Open(name, Event::Kind::AutoReset, false) != 0) {
      log::Logger().Printf(10, " CreateEvent eventname='%s'", name.c_str());
      if (e->Open(name, Event::Kind::AutoReset, true) != 0) {
        log::Logger().Printf(-1, " GetInfoEvent is error 0x%X.(ClientID=%d)", platform::GetLastError(), row);
        // The table entry stays null, so the next call for this row tries again.
        return nullptr;
      }
    }
    table[row] = std::move(e);
  }
  return table[row].get();
}

Event* CCommMsgPrc::GetInfoEvent(int row) { return RowEvent(info_, row, true); }
Event* CCommMsgPrc::GetIoptEvent(int row) { return RowEvent(iopt_, row, false); }

}  // namespace ka7::link
