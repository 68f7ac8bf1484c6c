#pragma once
// The fixture the command family tests share.
#include <gtest/gtest.h>

#include "SimMain.h"
#include "SimTestSupport.h"

namespace ka7::simtest {

using sim::kBodyA;
using sim::kBodyE;

// A simulated body whose pauses return at once.
class FamilyTest : public ::testing::Test {
 protected:
  ScopedTestEnv env_;  // made first, so the body is made inside the test environment
  ka7::sim::CKa7SimMain sim_;

  void SetUp() override;

  Packet Exchange(const Packet& request);
  // Runs a request on a worker to its end; the refusal number or 0.
  int RunOnWorker(const Packet& request, int external, bool bothSets);
  // A request of the simulator window: no range tests, both change sets marked.
  int FromWindow(const Packet& request) { return RunOnWorker(request, 0, true); }
  // A request of the simulator itself: no unit or range tests.
  int Internal(const Packet& request) { return RunOnWorker(request, 0, false); }
  void SetFirmware(const char* text);
};

// With the LAN protocol off, so changes mark the second change set.
class NoLanFamilyTest : public FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    sim_.Store.SetImg(ka7::sim::img::Protocol_LAN, 0);
  }
};

}  // namespace ka7::simtest
