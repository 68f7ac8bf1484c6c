/*
 * Drives one simulated body for the command tests, through its send and receive pair or directly
 * on a worker, with the store on fake time.
 */
#include "FamilyTestSupport.h"

#include <ios>

namespace ka7::simtest {

using namespace ka7::sim;

void FamilyTest::SetUp() {
  sim_.Store.Clock.UseFakeTime();
  sim_.ReceiveTimeoutMs = kStateWaitMs;
}

Packet FamilyTest::Exchange(const Packet& request) {
  EXPECT_EQ(sim_.Send(request.data()), 0);
  Packet reply{};
  EXPECT_EQ(sim_.Receive(reply.data()), 0) << "code " << std::hex << Code(request);
  return reply;
}

int FamilyTest::RunOnWorker(const Packet& request, int external, bool bothSets) {
  auto w = sim_.AcquireWorker(external);
  EXPECT_NE(w, nullptr);
  if (!w) return -1;
  if (bothSets) w->MarkBothSets = 1;
  int result = 0;  // a refusal writes its number
  const uint64_t ticket = w->Load(request.data(), true, &result, false);
  EXPECT_NE(ticket, 0u);
  // Load was given the address of result, so the wait must end before result is read and returned.
  w->WaitDone(ticket);
  return result;
}

void FamilyTest::SetFirmware(const char* text) { sim_.Store.SetImgText(img::UnitVersions, 16, text); }

}  // namespace ka7::simtest
