// Retranslation: every language text of the form written by item code in one
// pass; values, lists and visibility are left as they are.
#include "AccessoryTable.h"
#include "DesignWidgets.h"
#include "FormSettings.h"
#include "ProcessFlags.h"
#include "Settings.h"

using namespace settings;

namespace {

// The language keys of one item: its group heading, row caption and fixed
// button or read-only text (null where it has none).
struct ItemKeys {
  // Item number handed to the setters in Retranslate. The table is walked from start to end and
  // not searched by code, so the entries need not be sorted or consecutive; kCodeTirfModule can
  // sit between 4096 and 4097 whatever its value.
  int code;
  // The three key pointers are tested one by one, so an entry may fill more than one: 4029 has
  // both a row caption and an item text. A null key leaves that text of the item untouched; it
  // does not blank it.
  const char* heading;
  const char* caption;
  const char* item;
};

// Holds keys, not translated words, so the table can stay constant while each Retranslate looks
// the words up again. Codes whose key depends on state (such as 4021, 4039 and 4090), codes that
// repeat per position and the accessory codes from 4048 on are not listed; the function body
// computes them. An item with one fixed key needs only an entry here, and a code entered twice
// would be written twice, in table order.
const ItemKeys kItems[] = {
    // General
    {4020, "SET_ITM_0002", nullptr, nullptr},
    {4022, nullptr, "SET_ITM_0004", nullptr},
    {4024, nullptr, "SET_ITM_0176", nullptr},
    {4025, "SET_ITM_0005", nullptr, nullptr},
    {4026, nullptr, "SET_ITM_0006", nullptr},
    {4027, nullptr, "SET_ITM_0007", nullptr},
    {4028, nullptr, "ACC_ASSIST_CAMERA_S", nullptr},
    {4029, nullptr, "SET_ITM_0008", "SET_ITM_0078"},
    {4030, nullptr, "SET_ITM_0010", nullptr},
    {4031, nullptr, nullptr, "SET_ITM_0009"},
    {4034, nullptr, nullptr, "SET_ITM_0009"},
    {4035, nullptr, nullptr, "SET_ITM_0011"},
    {4036, nullptr, nullptr, "SET_ITM_0012"},
    {4037, "SET_ITM_0013", nullptr, nullptr},
    {4038, nullptr, "SET_ITM_0014", nullptr},
    {4040, nullptr, "SET_ITM_0017", nullptr},
    {4041, nullptr, nullptr, "SET_ITM_0018"},
    {4042, nullptr, "SET_ITM_0019", nullptr},
    {4043, nullptr, "SET_ITM_0020_S", nullptr},
    // System
    {4045, "SET_ITM_0027", nullptr, nullptr},
    {4046, nullptr, nullptr, "SET_ITM_0028"},
    {4047, nullptr, nullptr, "SET_ITM_0029"},
    // Connection
    {4080, "ACC_SHUTTER", nullptr, nullptr},
    {4081, nullptr, "ACC_SHUTTER1", nullptr},
    {4082, nullptr, "ACC_SHUTTER2", nullptr},
    {4083, "ACC_CAMERA", nullptr, nullptr},
    {4084, nullptr, "ACC_CAMERA1", nullptr},
    {4085, nullptr, "ACC_CAMERA2", nullptr},
    {4086, "ACC_TURRET_S", nullptr, nullptr},
    {4087, nullptr, "ACC_TURRET1_S", nullptr},
    {4088, nullptr, "ACC_TURRET2_S", nullptr},
    {4089, "ACC_BARRIER", nullptr, nullptr},
    {4092, "ACC_MOSA_MAIN_BRANCH", nullptr, nullptr},
    {4093, nullptr, "ACC_MOSA_MAIN_BRANCH1_S", nullptr},
    {4094, nullptr, "ACC_MOSA_MAIN_BRANCH2_S", nullptr},
    {4095, "ACC_INCUBATOR", nullptr, nullptr},
    {4096, nullptr, "ACC_INCUBATOR", nullptr},
    {kCodeTirfModule, nullptr, "SET_ITM_0430", nullptr},
    {4097, "ACC_EPI_LED", nullptr, nullptr},
    {4098, nullptr, "SET_ITM_0032", nullptr},
    {4099, nullptr, "SET_ITM_0033", nullptr},
    // Optical Device
    {4103, "ACC_NOSEPIECE", nullptr, nullptr},
    {4128, "ACC_CONDENSER", nullptr, nullptr},
    {4143, "ACC_TURRET1_S", nullptr, nullptr},
    {4162, "ACC_TURRET2_S", nullptr, nullptr},
    {4181, "ACC_BARRIER1", nullptr, nullptr},
    {4196, "ACC_BARRIER2", nullptr, nullptr},
    {4211, "ACC_OPTZOOM", nullptr, nullptr},
    {4212, nullptr, "SET_ITM_0040", nullptr},
    {4213, "ACC_EYEPIECE_TUBEBASE", nullptr, nullptr},
    {4220, "ACC_LIGHTPATH", nullptr, nullptr},
    // OPT Optical Device
    {4225, "SET_ITM_0041", nullptr, nullptr},
    {4226, nullptr, "SET_ITM_0042", nullptr},
    {4227, nullptr, "SET_ITM_0039", nullptr},
    {4228, nullptr, "SET_ITM_0034", nullptr},
    {4229, nullptr, "SET_ITM_0035", nullptr},
    {4230, nullptr, "SET_ITM_0043", nullptr},
    {4231, nullptr, "SET_ITM_0044", nullptr},
    {4232, nullptr, "SET_ITM_0045", nullptr},
    {4233, nullptr, "SET_ITM_0046", nullptr},
    {4234, nullptr, "ACC_ZLK", nullptr},
    {4235, nullptr, "SET_ITM_0036", nullptr},
    {4236, nullptr, "SET_ITM_0047", nullptr},
    {4237, nullptr, "SET_ITM_0048", nullptr},
    {4238, nullptr, "SET_ITM_0049", nullptr},
    {4239, nullptr, "SET_ITM_0050", nullptr},
    {4240, nullptr, "SET_ITM_0051", nullptr},
    {4241, nullptr, "SET_ITM_0052", nullptr},
    {4242, nullptr, "SET_ITM_0053", nullptr},
    {4243, nullptr, "SET_ITM_0054", nullptr},
    {4244, nullptr, "SET_ITM_0055", nullptr},
    {4245, nullptr, "SET_ITM_0150", nullptr},
    {4246, "SET_ITM_0056", nullptr, nullptr},
    {4247, nullptr, "SET_ITM_0042", nullptr},
    {4248, nullptr, "SET_ITM_0039", nullptr},
    {4249, "SET_ITM_0057", nullptr, nullptr},
    {4250, nullptr, "SET_ITM_0042", nullptr},
    {4251, nullptr, "SET_ITM_0039", nullptr},
    {4252, nullptr, "ACC_EX", nullptr},
    {4253, nullptr, "ACC_DM", nullptr},
    {4254, nullptr, "ACC_BA", nullptr},
    {4255, "SET_ITM_0058", nullptr, nullptr},
    {4256, nullptr, "SET_ITM_0042", nullptr},
    {4257, nullptr, "SET_ITM_0039", nullptr},
    // Movement
    {4258, "ACC_NOSEPIECE", nullptr, nullptr},
    {4259, nullptr, "SET_ITM_0059", nullptr},
    {4260, nullptr, nullptr, "SET_ITM_0060"},
    {4261, nullptr, nullptr, "SET_ITM_0061"},
    {4268, nullptr, "SET_ITM_0151", nullptr},
    {4269, nullptr, "SET_ITM_0062", nullptr},
    {4270, nullptr, "SET_ITM_0063", nullptr},
    {4272, "ACC_ZLK", nullptr, nullptr},
    {4273, nullptr, "SET_ITM_0064", nullptr},
    {4274, "ACC_ZSTAGE", nullptr, nullptr},
    {4275, nullptr, "SET_ITM_0065", nullptr},
    {4276, nullptr, "SET_ITM_0066", nullptr},
    {4277, nullptr, "SET_ITM_0067", nullptr},
    {4278, "SET_ITM_0068", nullptr, nullptr},
    {4279, nullptr, "ACC_NOSEPIECE", nullptr},
    {4280, nullptr, "ACC_TURRET1_S", nullptr},
    {4281, nullptr, "ACC_TURRET2_S", nullptr},
    {4282, nullptr, "ACC_CONDENSER", nullptr},
    {4283, "SET_ITM_0166", nullptr, nullptr},
    {4284, nullptr, "ACC_TURRET1_S", nullptr},
    {4285, nullptr, "ACC_TURRET2_S", nullptr},
    {4286, "ACC_TURRET_SHUTTER_S", nullptr, nullptr},
    {4287, nullptr, "SET_ITM_0066", nullptr},
    {4288, "ACC_OPTICALPATH", nullptr, nullptr},
    {4289, nullptr, "SET_ITM_0184", nullptr},
    {4290, "ACC_INITBRANCH", nullptr, nullptr},
    {4291, nullptr, "SET_ITM_0185", nullptr},
    {4292, nullptr, "SET_ITM_0186", nullptr},
    // Link
    {4293, "ACC_NOSEPIECE", nullptr, nullptr},
    {4294, nullptr, "SET_ITM_0190", nullptr},
    {4295, nullptr, "SET_ITM_0022", nullptr},
    {4296, nullptr, "ACC_CONDENSER", nullptr},
    {4297, nullptr, "ACC_TURRET1_S", nullptr},
    {4298, nullptr, "ACC_TURRET2_S", nullptr},
    {4299, nullptr, "ACC_TURRET_SHUTTER1_S", nullptr},
    {4300, nullptr, "ACC_TURRET_SHUTTER2_S", nullptr},
    {4303, "ACC_TURRET_SHUTTER_S", nullptr, nullptr},
    {4304, nullptr, "SET_ITM_0069", nullptr},
    {4305, "ACC_DIA_LAMP", nullptr, nullptr},
    {4306, nullptr, "SET_ITM_0022", nullptr},
    {4307, nullptr, "SET_ITM_0070", nullptr},
    {4308, nullptr, nullptr, "SET_ITM_0071"},
    {4309, "SET_ITM_0072", nullptr, nullptr},
    {4310, nullptr, "SET_ITM_0073", nullptr},
    {4311, nullptr, "SET_ITM_0076", nullptr},
    {4312, nullptr, "SET_ITM_0077", nullptr},
    {4313, nullptr, nullptr, "SET_ITM_0078"},
    {4314, nullptr, nullptr, "SET_ITM_0079"},
    {4315, "SET_ITM_0074", nullptr, nullptr},
    {4316, nullptr, "SET_ITM_0075", nullptr},
    {4317, nullptr, "SET_ITM_0076", nullptr},
    {4318, nullptr, "SET_ITM_0077", nullptr},
    {4319, nullptr, nullptr, "SET_ITM_0078"},
    {4320, nullptr, nullptr, "SET_ITM_0079"},
    // Controller
    {4321, "SET_ITM_0080", nullptr, nullptr},
    {4330, "SET_ITM_0167", nullptr, nullptr},
    {4331, nullptr, "ASS1007", nullptr},
    {4342, "SET_ITM_0092", nullptr, nullptr},
    {4343, nullptr, "SET_ITM_0093", nullptr},
    {4344, nullptr, "SET_ITM_0094", nullptr},
    {4345, "ACC_DIA_LAMP", nullptr, nullptr},
    {4346, nullptr, "ACC_DIA_LAMP", nullptr},
    {4347, "SET_ITM_0098", nullptr, nullptr},
    {4348, nullptr, "SET_ITM_0099", nullptr},
    {4349, nullptr, "SET_ITM_0100", nullptr},
    {4350, nullptr, "SET_ITM_0101", nullptr},
    {4351, nullptr, "SET_ITM_0102", nullptr},
    {4352, nullptr, "SET_ITM_0103", nullptr},
    {4353, "SET_ITM_0161", nullptr, nullptr},
    {4354, nullptr, "SET_ITM_0104", nullptr},
    {4355, nullptr, "SET_ITM_0105", nullptr},
    {4356, nullptr, "SET_ITM_0106", nullptr},
    {4357, nullptr, "SET_ITM_0107", nullptr},
    {4358, nullptr, "SET_ITM_0108", nullptr},
    {4359, nullptr, "SET_ITM_0109", nullptr},
    {4360, nullptr, "SET_ITM_0110", nullptr},
    {4361, "SET_ITM_0115", nullptr, nullptr},
    {4362, nullptr, "SET_ITM_0116", nullptr},
    {4363, nullptr, "SET_ITM_0117", nullptr},
    {4364, nullptr, "SET_ITM_0118", nullptr},
    {4365, nullptr, "SET_ITM_0119", nullptr},
    {4366, nullptr, "SET_ITM_0120", nullptr},
    {4367, "SET_ITM_0111", nullptr, nullptr},
    {4368, nullptr, "SET_ITM_0112", nullptr},
    {4369, nullptr, "SET_ITM_0113", nullptr},
    {4370, nullptr, "SET_ITM_0114", nullptr},
    // Indicator
    {4371, "SET_ITM_0083", nullptr, nullptr},
    {4374, "SET_ITM_0187", nullptr, nullptr},
    {4375, nullptr, "SET_ITM_0188", nullptr},
    {4376, "SET_ITM_0086", nullptr, nullptr},
    {4377, nullptr, "SET_ITM_0087", nullptr},
    {4378, nullptr, "SET_ITM_0088", nullptr},
    {4379, nullptr, "SET_ITM_0089", nullptr},
    {4380, nullptr, "SET_ITM_0090", nullptr},
    {4381, nullptr, "SET_ITM_0091", nullptr},
    {4382, "SET_ITM_0160", nullptr, nullptr},
    {4383, nullptr, "SET_ITM_0123", nullptr},
    {4384, nullptr, "SET_ITM_0149", nullptr},
    {4385, "SET_ITM_0121", nullptr, nullptr},
    {4386, nullptr, "SET_ITM_0122", nullptr},
    // Assist Camera and Illuminator
    {4387, "ACC_ASSIST_CAMERA", nullptr, nullptr},
    {4388, nullptr, "SET_ITM_0095", nullptr},
    {4389, nullptr, "SET_ITM_0096", nullptr},
    {4390, nullptr, nullptr, "SET_ITM_0097"},
    {4391, "ACC_BRISA", nullptr, nullptr},
    {4392, nullptr, "SET_ITM_0180", nullptr},
    {4393, nullptr, "SET_ITM_0181", nullptr},
};

}  // namespace

// Fixed keys come first, then those chosen by state, then the computed code ranges, the other tabs
// and the accessories. Fitting and the final update stand last because they have to work on the
// finished texts. ExecType, the connection kind and the screen type are read anew on each call, so
// this function picks up a change in them only the next time it runs.
void FormSettings::Retranslate() {
  // 1-2. Tab buttons and Send.
  for (int tab = kTabFirst; tab <= kTabLast; ++tab)
    if (DesignBase* button = manage_.find(QStringLiteral("TabButton%1").arg(tab))) {
      // The tab number serves twice: it completes the widget name, so tab 1 would be looked up as
      // "TabButton1", and it selects the language key through TabKey. Both ends of the range are
      // included, and a tab without a button is skipped.
      button->setText(SettingsText(TabKey(tab)));
      button->update();
    }
  // Send is found by its widget name and has no item code, so the table loop below cannot reach
  // it.
  if (DesignBase* send = manage_.find(QStringLiteral("SendButton"))) {
    send->setText(SettingsText("SET_ITM_0001"));
    send->update();
  }
  // 3. The items, with the keys that depend on the situation.
  for (const ItemKeys& k : kItems) {
    // Three separate tests without else, so an entry with two keys gets both texts. For 4029 the
    // heading is skipped, then SET_ITM_0008 goes to the row and SET_ITM_0078 to the item.
    if (k.heading) SetGroupLabelText(k.code, SettingsText(k.heading));
    if (k.caption) SetRowLabelText(k.code, SettingsText(k.caption), false);
    if (k.item) SetItemCaption(k.code, SettingsText(k.item));
  }
  // In the default execution type this row shows the same text as the group heading 4020, since
  // both use SET_ITM_0002; any other type gives SET_ITM_0003.
  SetRowLabelText(4021, SettingsText(ExecType == kExecDefault ? "SET_ITM_0002" : "SET_ITM_0003"), false);
  SetRowLabelText(4039, SettingsText(IsUsbConnection() ? "SET_ITM_0015" : "SET_ITM_0016"), false);
  // Screen types 2 and up take the keys ending in _S for the four barrier rows below. The group
  // headings 4181 and 4196 come from the table and keep ACC_BARRIER1 and ACC_BARRIER2 on every
  // screen type.
  const bool small = g_iScreenType >= 2;
  SetRowLabelText(4090, SettingsText(small ? "ACC_BARRIER1_S" : "ACC_BARRIER1"), false);
  SetRowLabelText(4091, SettingsText(small ? "ACC_BARRIER2_S" : "ACC_BARRIER2"), false);
  SetRowLabelText(4301, SettingsText(small ? "ACC_BARRIER1_S" : "ACC_BARRIER1"), false);
  SetRowLabelText(4302, SettingsText(small ? "ACC_BARRIER2_S" : "ACC_BARRIER2"), false);
  // Groups 4321 and 4330 carry a second text besides the heading that the table loop has already
  // written, so both calls are needed for each group.
  SetGroupIconText(4321, SettingsText("REM_ITM_0015"));
  SetGroupIconText(4330, SettingsText("REM_ITM_0013"));
  // This row gets an empty caption in every language, hence no key.
  SetRowLabelText(4271, QString(), false);
  // 4. The rows that repeat per position.
  const QString name = SettingsText("SET_ITM_0039");
  // These shared words are looked up once and reused in the loops below. Their keys also appear in
  // the table for single items, for example SET_ITM_0012 at 4036 and SET_ITM_0033 at 4099.
  const QString clear = SettingsText("SET_ITM_0012");
  const QString wavelength = SettingsText("SET_ITM_0033");
  for (int n = 1; n <= 6; ++n) {
    // Each of the six positions takes four consecutive codes: row, button, row, button. Position 1
    // covers 4104 to 4107 and position 6 starts at 4104 + 4 * 5 = 4124 and ends at 4127, just
    // before the heading 4128. Changing the count or the stride would run into that heading.
    const int o = 4104 + 4 * (n - 1);
    SetRowLabelText(o, SettingsText("SET_ITM_0037"), false);
    SetItemCaption(o + 1, clear);
    SetRowLabelText(o + 2, SettingsText("SET_ITM_0038"), false);
    SetItemCaption(o + 3, clear);
  }
  // Handles positions made of a name row followed directly by its clear item. Here n counts from
  // 0, unlike the loop above, so first is the code of the first name row. The captured strings are
  // locals of this function, so the lambda must not outlive it.
  auto nameAndClear = [&](int first, int count, int step) {
    for (int n = 0; n < count; ++n) {
      SetRowLabelText(first + step * n, name, false);
      SetItemCaption(first + step * n + 1, clear);
    }
  };
  // With step 2, seven positions fill fourteen codes: 4129 to 4142, the last pair being 4141 and
  // 4142. The following calls cover 4182 to 4195, 4197 to 4210 and, with three positions, 4214 to
  // 4219. Each range ends right before the next group heading in the table.
  nameAndClear(4129, 7, 2);
  nameAndClear(4182, 7, 2);
  nameAndClear(4197, 7, 2);
  nameAndClear(4214, 3, 2);
  for (int first : {4144, 4163})
    for (int n = 0; n < 6; ++n) {
      // Three codes per position: name, clear, wavelength. From 4144 the first position uses 4144,
      // 4145 and 4146, and the sixth ends at 4161; from 4163 the sixth ends at 4180. The headings
      // 4162 and 4181 follow directly.
      SetRowLabelText(first + 3 * n, name, false);
      SetItemCaption(first + 3 * n + 1, clear);
      SetRowLabelText(first + 3 * n + 2, wavelength, false);
    }
  // Four name rows without a clear item, so the codes run on by one; the upper bound is included.
  for (int code = 4221; code <= 4224; ++code) SetRowLabelText(code, name, false);
  RetranslateOtherTabs();
  // 5. The accessories of the System tab.
  if (const AccessoryRow* table = AccessoryTable())
    for (int i = 0; i < kAccessoryTableRows; ++i) SetItemCaption(4048 + i, GetAccessoryName(table[i].bit));
  // Runs once, after the last row caption has been set, so that it sees the new texts; a row
  // caption written after this point would miss the fitting.
  FitRowCaptions();
  // Covers the whole widget list, including widgets that no step above touched. The list may
  // contain null entries, which are skipped.
  for (DesignBase* w : manage_.widgets)
    if (w) w->update();
}
