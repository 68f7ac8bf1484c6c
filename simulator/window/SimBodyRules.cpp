/*
 * Turns a press on the body picture into a change of the simulated body, and gives each area its
 * label. Press finds the area's number in one table, does its action and returns the time until
 * the next repeat. Moves go out as unit moves or text commands through the command object; a few
 * fields are written straight into the store and then announced. While the busy flag is set, Press
 * does nothing and Label answers Busy. The class keeps only references, so the store and the
 * command object must outlive it.
 */
#include "SimBodyRules.h"

#include <cstdio>

#include "FamilyCommands.h"
#include "KeyFunctions.h"
#include "SimEditField.h"
#include "SimUtil.h"

namespace ka7::simwin {

using namespace sim::lv;
namespace img = sim::img;

namespace {
// Offset in the settings image of one four-byte word per button, where 0 means enabled. Button 2
// has its word at 24248 + 4 = 24252.
constexpr int kPrgButtonDisable = 24248;

// What a shuttle switch can drive: the name for the label, the unit number for MoveUnit, the live
// field with the present position, and the last position. Positions run from 1 to top.
struct Mode {
  const char* name;
  int unit, field, top;
};
// The modes in the settings image count from 1, so mode m is entry m - 1 and the order here is
// fixed by those numbers. Middle and Label also rely on modes 1 and 2 being the two with a
// shutter.
const Mode kModes[5] = {{"FL1", 0x8C, st::Turret1_Pos, 6},
                        {"FL2", 0x90, st::Turret2_Pos, 6},
                        {" BA1", 0x94, st::FilterwheelBarrier1_Pos, 7},
                        {"BA2", 0x95, st::FilterwheelBarrier2_Pos, 7},
                        {"Ex.PH", 0xB9, st::Eyepiece_TubeBase, 4}};

// Makes plain ASCII for a label. Null gives an empty string, and each UTF-16 unit from 0x80 up
// becomes one question mark.
std::string Narrow16(const char16_t* t) {
  std::string o;
  for (; t && *t; ++t) o.push_back(*t < 0x80 ? static_cast<char>(*t) : '?');
  return o;
}

}  // namespace

// Drawing and hit testing share this table. Its order counts where areas overlap, because the
// first match wins: 1442 spans x 145 to 154 and 1443 starts at 153, so the shared strip belongs to
// 1442. The header repeats the number of entries.
const BodyArea kBodyAreas[31] = {
    {1430, 2, 664, 62, 20, 18, true, 300},  {1431, 2, 684, 62, 9, 18, true, 0},
    {1432, 2, 694, 62, 20, 18, true, 300},  {1433, 2, 664, 97, 20, 18, true, 300},
    {1435, 2, 685, 97, 9, 18, true, 0},     {1434, 2, 694, 97, 20, 18, true, 300},
    {1436, 2, 674, 129, 20, 18, true, 0},   {1437, 2, 734, 80, 54, 19, false, 50},
    {1438, 2, 735, 107, 54, 19, false, 50}, {1439, 1, 448, 121, 16, 32, false, 0},
    {1440, 0, 20, 79, 54, 19, false, 50},   {1441, 0, 124, 61, 20, 18, false, 300},
    {1442, 0, 145, 61, 9, 18, false, 0},    {1443, 0, 153, 61, 20, 18, false, 300},
    {1444, 0, 146, 96, 20, 18, true, 0},    {1445, 0, 20, 106, 54, 19, false, 50},
    {1446, 0, 152, 128, 20, 18, true, 0},   {1447, 0, 100, 86, 30, 13, false, 50},
    {1448, 0, 100, 100, 30, 14, false, 50}, {1449, 1, 426, 121, 18, 32, false, 0},
    {1450, 1, 343, 121, 18, 32, false, 0},  {1451, 1, 367, 121, 18, 32, false, 0},
    {1452, 1, 379, 91, 17, 16, false, 0},   {1453, 1, 396, 107, 16, 15, false, 0},
    {1454, 1, 413, 91, 16, 16, false, 0},   {1455, 1, 396, 76, 17, 15, false, 0},
    {1456, 1, 379, 47, 20, 18, true, 500},  {1457, 1, 400, 47, 9, 18, false, 0},
    {1458, 1, 411, 47, 20, 18, true, 500},  {1459, 1, 435, 48, 17, 15, true, 0},
    {1460, 1, 356, 48, 17, 16, true, 1000},
};

const BodyArea* FindBodyArea(int id) {
  for (const auto& a : kBodyAreas)
    if (a.id == id) return &a;
  return nullptr;
}

// Announces a field written directly with SetLive. The window pointer is loaded once, so the test
// and the call use the same value; without a window or a message number only the event is set.
void CBodyControls::SignalAndPost() {
  s_.ChangeEvent.Set();
  if (sim::ISimWindowSink* w = s_.WindowHandle.load())
    if (s_.StatusChangedMsg) w->PostMessage(s_.StatusChangedMsg);
}

// Moves one position on and wraps at both ends. With top 6, a step of +1 from 6 gives 7 and so 1,
// and a step of -1 from 1 gives 0 and so 6. A mode outside 1 to 5 is ignored.
void CBodyControls::Step(int mode, int dir) {
  if (mode < 1 || mode > 5) return;
  const Mode& m = kModes[mode - 1];
  int p = s_.Live(m.field) + dir;
  if (p < 1) p = m.top;
  if (p > m.top) p = 1;
  main_.MoveUnit(m.unit, p);
}

// Toggles the turret's shutter: 0 becomes 1, anything else becomes 0. The other modes have no
// shutter and nothing happens.
void CBodyControls::Middle(int mode) {
  if (mode == 1) main_.MoveUnit(0x8D, s_.Live(st::Turret1_Shutter) == 0 ? 1 : 0);
  if (mode == 2) main_.MoveUnit(0x91, s_.Live(st::Turret2_Shutter) == 0 ? 1 : 0);
}

// The command runs only if the button is enabled and its key has one, but the press is reported in
// either case. For buttons 1 and 2 the number written equals the bit that PressButton writes.
void CBodyControls::ProgrammableButton(int b) {
  const int key = s_.Img(img::PrgButtonFunction + 4 * (b - 1));
  if (s_.Img(kPrgButtonDisable + 4 * (b - 1)) == 0)
    if (auto text = sim::LookupKeyCommand(key)) main_.RunTextCommand(simsetup::ToU16(*text).c_str());
  s_.SetLive(rz::MainSwitch, b);
  s_.ChangeEvent.Set();
  s_.Sleep(100);
}

void CBodyControls::PressButton(int n) {
  if (n < 1 || n > 8) return;
  const int key = s_.Img(img::PrgButtonFunction + 4 * (n - 1));
  if (s_.Img(kPrgButtonDisable + 4 * (n - 1)) == 0)
    if (auto text = sim::LookupKeyCommand(key)) main_.RunTextCommand(simsetup::ToU16(*text).c_str());
  // One bit per button: button 3 writes 4 and button 8 writes 128.
  s_.SetLive(rz::MainSwitch, 1 << (n - 1));
  s_.ChangeEvent.Set();
  s_.Sleep(100);
}

int CBodyControls::Press(int id, bool first, bool* beep) {
  const BodyArea* a = FindBodyArea(id);
  if (!a) return 0;
  // Set before the busy test, so a key pressed on a busy body still beeps although it does
  // nothing. An unknown id returns earlier and leaves beep untouched.
  if (beep) *beep = a->beep && s_.Img(img::Buzzer) != 0;
  if (s_.Img(img::Ka7Busy) != 0) return 0;
  const int m1 = s_.Img(img::Ka7Shuttle_Switch1Mode), m2 = s_.Img(img::Ka7Shuttle_Switch2Mode);
  const bool led = s_.Live(acc::Dia_LED) != 0;
  switch (id) {
    case 1430: Step(m1, -1); break;
    case 1431: Middle(m1); break;
    case 1432: Step(m1, +1); break;
    case 1433: Step(m2, -1); break;
    case 1435: Middle(m2); break;
    case 1434: Step(m2, +1); break;
    case 1436: ProgrammableButton(2); break;
    case 1446: ProgrammableButton(1); break;
    // The target comes from the live position at each call, so every repeat goes on from where the
    // stage then is. No limit is applied here.
    case 1437: case 1440: main_.MoveUnit(0xA0, s_.Live(st::ZStage_Pos) + 10); break;
    case 1438: case 1445: main_.MoveUnit(0xA0, s_.Live(st::ZStage_Pos) - 10); break;
    case 1439: s_.SetLive(st::OPT_Zoom, 1); SignalAndPost(); break;
    case 1449: s_.SetLive(st::OPT_Zoom, 2); SignalAndPost(); break;
    // The seven condenser positions form a ring: left from 1 gives 7, and right from 7 gives 1.
    case 1441: { int p = s_.Live(st::Condenser_Pos) - 1; if (p <= 0) p = 7; main_.MoveUnit(0x88, p); break; }
    case 1443: { int p = s_.Live(st::Condenser_Pos) + 1; if (p >= 8) p = 1; main_.MoveUnit(0x88, p); break; }
    case 1442: main_.MoveUnit(0x88, s_.Img(img::Condenser_ShutterPos)); SignalAndPost(); break;
    case 1444:
      // The LED accessory flag decides which lamp the key works. Only a switch value of 1 counts
      // as on.
      if (led) main_.MoveUnit(0xB4, s_.Live(st::Dia_LED_Switch) == 1 ? 0 : 1);
      else main_.MoveUnit(0xB6, s_.Live(st::Dia_Halogen_Switch) == 1 ? 0 : 1);
      break;
    case 1447: case 1448: {
      const int d = id == 1447 ? 10 : -10;
      if (led) main_.MoveUnit(0xB5, s_.Live(st::Dia_LED_Pos) + d);
      else main_.MoveUnit(0xB7, s_.Live(st::Dia_Halogen_Pos) + d);
      break;
    }
    case 1450: s_.SetLive(st::BertrandLens, 0); SignalAndPost(); break;
    case 1451: s_.SetLive(st::BertrandLens, 1); SignalAndPost(); break;
    case 1452: main_.MoveUnit(0x98, 4); break;
    case 1453: main_.MoveUnit(0x98, 3); break;
    case 1454: main_.MoveUnit(0x98, 2); break;
    case 1455: main_.MoveUnit(0x98, 1); break;
    case 1456: { int p = s_.Live(st::Nosepiece_Pos) - 1; if (p <= 0) p = 6; main_.MoveUnit(0x80, p); break; }
    case 1458: { int p = s_.Live(st::Nosepiece_Pos) + 1; if (p >= 7) p = 1; main_.MoveUnit(0x80, p); break; }
    case 1459: s_.EscapeZ(s_.Live(st::ZStage_Escape) == 0); s_.Sleep(100); break;
    case 1460: {
      char t[32];
      // A press sends the present Z position, for example 1304,402500, and asks for a repeat after
      // 1000 ms. Holding on sends 1304,1000000 once and returns 0, which ends the repeats. This
      // area therefore answers with its own intervals instead of the table's.
      std::snprintf(t, sizeof t, "1304,%d", first ? s_.Live(st::ZStage_Pos) : 1000000);
      main_.RunTextCommand(simsetup::ToU16(t).c_str());
      return first ? 1000 : 0;
    }
    default: break;
  }
  return a->repeatMs;
}

int CBodyControls::Zoom(int n) const { return n; }

std::string CBodyControls::Label(int id) const {
  if (s_.Img(img::Ka7Busy) != 0) return "Busy";
  if (id < 1430 || id > 1460) return "";
  // Clamps the mode to keep the index inside the table: 0 reads as mode 1 and 9 as mode 5.
  auto modeName = [](int m) { return std::string(kModes[(m < 1 ? 1 : m > 5 ? 5 : m) - 1].name); };
  const int m1 = s_.Img(img::Ka7Shuttle_Switch1Mode), m2 = s_.Img(img::Ka7Shuttle_Switch2Mode);
  auto shortName = [this](int table, int n) {
    return ExtractField(s_.ImgText(table + img::NameSlot * (n - 1), img::NameSlot), 1);
  };
  // A key number without a name may give null here, which Narrow16 turns into an empty label.
  auto keyName = [this](int b) { return Narrow16(sim::LookupKeyFunctionName(s_.Img(img::PrgButtonFunction + 4 * (b - 1)))); };
  switch (id) {
    case 1430: return modeName(m1) + " left";
    case 1431: return modeName(m1) + (m1 == 1 || m1 == 2 ? " shutter" : " none");
    case 1432: return modeName(m1) + " right";
    case 1433: return modeName(m2) + " left";
    case 1435: return modeName(m2) + (m2 == 1 || m2 == 2 ? " shutter" : " none");
    case 1434: return modeName(m2) + " right";
    case 1436: return keyName(2);
    case 1446: return keyName(1);
    case 1437: case 1440: return "ZDrive Up";
    case 1438: case 1445: return "ZDrive Down";
    case 1439: return "Optical Zoom " + shortName(img::OPT_Zoom, 1);
    case 1449: return "Optical Zoom " + shortName(img::OPT_Zoom, 2);
    case 1441: return "Condenser left";
    case 1442: return "Condenser shutter";
    case 1443: return "Condenser right";
    case 1444: return "Dia Lamp Switch";
    case 1447: return "Dia Lamp Voltage-Up";
    case 1448: return "Dia Lamp Voltage-Down";
    case 1450: return "Bertrand lens Out";
    case 1451: return "Bertrand lens In";
    case 1452: return shortName(img::LightPath_Prism, 4);
    case 1453: return shortName(img::LightPath_Prism, 3);
    case 1454: return shortName(img::LightPath_Prism, 2);
    case 1455: return shortName(img::LightPath_Prism, 1);
    case 1456: return "Nosepiece left";
    case 1457: return "---";
    case 1458: return "Nosepiece right";
    case 1459: return "ESC";
    case 1460: return "LIMIT";
    default: return "";
  }
}

}  // namespace ka7::simwin
