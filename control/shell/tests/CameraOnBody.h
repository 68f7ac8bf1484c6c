#pragma once
// For the tests that run the real program on the simulated body with Debian's
// fake GigE Vision camera in a network namespace of its own: the program's
// environment kept and given back, the camera brought up before and taken
// down after each test, and the program started with the given switches.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <iterator>
#include <vector>

#include "FakeCameraPeer.h"
#include "NeedsTools.h"
#include "GigECamApi.h"
#include "LanguageTable.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "Startup.h"
#include "UdpSocket.h"

// The program's environment (SavedEnvironment) plus the start mode and the
// camera address a test may change.
class CameraEnvironment : public SavedEnvironment {
 public:
  CameraEnvironment() : execType_(ExecType) {}
  ~CameraEnvironment() {
    ExecType = execType_;
    g_sDedicated.sAssistCameraMAC.clear();
  }

 private:
  int32_t execType_;
};

class CameraOnBody : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    if (!peer_.Up(&why)) KA7_SKIP_FOR_WANT_OF(true, why.toStdString());
    UdpSocket::SetAnswerWaitMs(1000);
    fakecam::UseHostInterfaceOnly();
    bool ok = false;
    peer_.ArvTool({"control", "AcquisitionFrameRate=10"}, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(peer_.ForeignWrite(fakecam::kRegistersValidAddress, 1));
    // A camera's own address, as a real one has (the fake one starts with zeros).
    ASSERT_TRUE(peer_.ForeignWrite(0x0008, 0x00000011));
    ASSERT_TRUE(peer_.ForeignWrite(0x000C, 0x1CABCD01));
  }
  void TearDown() override {
    UdpSocket::SetAnswerWaitMs(0);
    UdpSocket::SetInterfaceSource(nullptr);
    GigECamApi::Sys_Terminate();
    peer_.Down();
    environment_.EndServersOfTheHome();
  }
  void Init(std::vector<const char*> args) {
    args.insert(args.begin(), "Ka7Control");
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    ASSERT_EQ(ApplicationInit(int(args.size()), argv.data()), 0);
  }

  CameraEnvironment environment_;
  QTemporaryDir home_;
  fakecam::Peer peer_;
};

// The camera as it ships, serving a description of 16 MB of flat empty
// elements (a ZIP archive of some 16 KB the test writes) in place of its own.
class CameraServingAFlatDescriptionOnBody : public CameraOnBody {
 protected:
  void SetUp() override {
    peer_.SetAsItShips(true);
    QString why;
    ASSERT_TRUE(fakecam::WriteFlatArchive(archive_.filePath("flat.zip"), &why)) << why.toStdString();
    if (!peer_.Up(&why, {"-g", archive_.filePath("flat.zip")})) KA7_SKIP_FOR_WANT_OF(true, why.toStdString());
    UdpSocket::SetAnswerWaitMs(1000);
    fakecam::UseHostInterfaceOnly();
  }
  QTemporaryDir archive_;
};

// The camera as it ships, serving a description padded out (a ZIP archive
// the test writes) in place of its own.
class CameraServingAPaddedDescriptionOnBody : public CameraOnBody,
                                             public ::testing::WithParamInterface<fakecam::Padding> {
 protected:
  void SetUp() override {
    peer_.SetAsItShips(true);
    QString why;
    ASSERT_TRUE(fakecam::WriteArchive(archive_.filePath("padded.zip"),
                                      fakecam::PaddedDescription(GetParam(), 7'200'000), &why))
        << why.toStdString();
    if (!peer_.Up(&why, {"-g", archive_.filePath("padded.zip")}))
      KA7_SKIP_FOR_WANT_OF(true, why.toStdString());
    UdpSocket::SetAnswerWaitMs(1000);
    fakecam::UseHostInterfaceOnly();
  }
  QTemporaryDir archive_;
};

// The camera as it ships: nothing of it is set before the test, and its
// link has no network broadcast address.
class CameraAsItShipsOnBody : public CameraOnBody {
 protected:
  void SetUp() override {
    peer_.SetAsItShips(true);
    QString why;
    if (!peer_.Up(&why)) KA7_SKIP_FOR_WANT_OF(true, why.toStdString());
    UdpSocket::SetAnswerWaitMs(1000);
    fakecam::UseHostInterfaceOnly();
  }
};

