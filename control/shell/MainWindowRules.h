#pragma once
// The main window's decisions, kept apart from its widgets so that tests reach
// them without a window: the form names of the log, the form switch with its
// one-step back and the connection-failure redirect, the road a connection
// boot takes, the message box's size, the splash's progress and the two
// guards of the send services.
#include <QList>
#include <QSize>
#include <QString>
#include <cstdint>

#include "LinkBounds.h"
#include "Settings.h"
#include "Utilities.h"

struct QmcMetaData;

namespace mainwindow {

// Form ids.
enum FormId : int {
  kFormHome = 0,
  kFormHomeCustom = 1,
  kFormXyz = 1000,
  kFormXyzCustom = 1001,
  kFormAssistGuide = 2000,
  kFormAssistWizard = 3000,
  kFormSettings = 4000,
  kFormEquipment = 5000,
  kFormAssistCamera = 6000,
};

// The word the form switch writes into the log; "Unknown" for any other id.
QString FormName(int formId);

// The ids a switch leaves behind and what else it does.
struct Transition {
  int current = -1;
  int previous = -1;
  int outgoing = -1;       // the form hidden (the caller's fromId, or -1 after a redirect)
  bool bootLink = false;   // run the connection boot first
  bool redirected = false; // the home pad was asked for after a link error
  QString splashText;      // with redirected: "Connection failure."
  int splashHideMs = 0;
};

// `currentId` and `previousId` are the window's ids before the switch.
Transition PlanTransition(int formId, int fromId, int currentId, int previousId, int jobArpMode, int execType,
                          bool linkError, bool usbLink);

// Which road `SETTING/PORT` and the first boot's circumstances choose.
enum class BootRoad {
  Simulation,        // 0 and below: a body simulated inside the program
  Usb,               // 99999: through the driver library
  MaskWarningFixed,  // first boot, automatic search, a netmask of 1..23 bits: warn, then the fixed address
  SearchSubnet,      // first boot, automatic search, no saved body
  SearchPinpoint,    // first boot, automatic search, a saved body address
  Fixed,             // SETTING/ADDRESS at 50000 and 50001
};

struct BootInputs {
  int port = 0;
  bool firstBoot = false;
  bool autoSearch = false;
  bool expandSearch = false;  // TEST/EXPAND_NETWORK_SEARCH: no mask check
  int maskBits = 24;          // of the PC's first IPv4 interface
  uint32_t clientId = 0;      // 0: the PC has no IPv4 address
  QString lastMicAddress;     // CONNECT/MIC_IP_ADDRESS
};
BootRoad PlanBoot(const BootInputs& in);

// Body model number (0 Ka7-E, 1 Ka7-A, 2 Ka7-U), offline flag and control
// mode (0 intelligent, 1 motorized, 2 manual) of a simulated body.
struct SimulatedBody {
  int bodyModel;
  bool offline;
  int controlMode;
};
SimulatedBody SimulatedBodyOf(int selector);

// The message box: two thirds of the window, at least 540 x 320 scaled.
QSize MessageBoxSize(QSize window, float uiScale);

// The splash bar while a link connects: a search's share is a tenth.
double SplashProgress(double linkProgress, double searchProgress, int jobArpMode);

// A metadata request whose soft limits would shut the stage in: refused.
bool SoftLimitsRefused(const QmcMetaData& change);

// A data request with the busy check is dropped while frames are outstanding
// and the queue is within its bound: the link's (WidgetMicroscopeBase::
// QueueBoundMs), which gives a body at work the time its work takes; 10 s
// for a queue the link waits on with the body silent.
bool DropBusyRequest(int queued, int answered, int refused, qint64 queueAgeMs,
                     qint64 queueBoundMs = linkbounds::kQueueAbandonMs);

// What a data change record makes the main window refresh: the item codes
// refreshed on all three pads, in order, and the other steps by flag.
struct DataDispatch {
  QList<int> codes;
  bool elementsPanels = false;   // the elements pad's status panels, with the whole mask
  bool recheckMode = false;      // nosepiece: both home pads check their mode again
  bool settingsCorrections = false;
  bool xyzInfoBody = false;      // Z, X, Y, Z escape or the stage flags
  bool xyzInfoArea = false;      // nosepiece or Z escape
  bool xyzButton1025 = false;    // ZLK switch on the XYZ pad
  bool elementsCode126 = false;  // ZLK switch on the elements pad
  bool elementsCode127 = false;  // ZLK DM on the elements pad
  bool assistGuide = false;      // the assist forms care about this change
};
// `subBranchPlacement`: the metadata's placement of the Mosa sub branch (1 or 2).
DataDispatch PlanDataDispatch(uint64_t mask, int subBranchPlacement, bool elementsHome);

struct MetaDataDispatch {
  QList<int> codes;                // refreshed on all three pads
  bool microscopePicture = false;  // bit 13
  bool resetCheckMode = false;     // objectives: the home pads reset their check mode, new layout
  bool softLimits = false;         // bits 28..30: the XYZ pad's area, toggles and indicators
};
MetaDataDispatch PlanMetaDataDispatch(uint64_t mask);

// Whether a firmware version text is below another, by number (Utilities).
using ::FirmwareBelow;

}  // namespace mainwindow
