// The OPT Optical Device tab: the user's own parts that the standard
// catalogue lacks — ten objectives, condensers, filter cubes and barrier
// filters. A "Number" selector picks the entry; an edit is written at once into
// the edit copy and the live metadata (nothing is sent), and the entries then
// follow the standard ones in the Optical Device tab's choices.
#include <QScrollArea>
#include <algorithm>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "ControlByAccessory.h"
#include "CustomControls.h"
#include "DesignCustom.h"
#include "EntryRules.h"
#include "FormSettings.h"
#include "LogWriter.h"
#include "ObjectiveQueries.h"
#include "ProcessFlags.h"
#include "SystemRequests.h"
#include "Utilities.h"

using namespace settings;

namespace {

// Number of segments in each selector and the length the user lists grow to. The two must agree,
// because a segment's number is used as the list index plus one.
constexpr int kEntries = 10;

// Values count up from 0 in the order of the texts, so in the immersion list "-----" is 0 and
// "Oil" is 2. For items whose value is stored as it is, such as the collar (iCollar) and the class
// (iClass), reordering or inserting a text would change what existing entries mean.
QList<Choice> Texts(std::initializer_list<const char*> texts) {
  QList<Choice> out;
  int i = 0;
  for (const char* t : texts) out.append({QString::fromUtf8(t), i++});
  return out;
}

// The texts carry no decimals, so 2.0 becomes "2x". ShowOptionalObjective selects by text, so
// FormatMagnification has to give the same spelling, and ApplyOptionalTabArea reads the number
// back from the text.
QList<Choice> Magnifications() {
  QList<Choice> out{{QStringLiteral("-----"), 0.0}};
  for (double m : {2.0, 4.0, 10.0, 20.0, 25.0, 40.0, 50.0, 60.0, 100.0})
    out.append({QStringLiteral("%1x").arg(m), m});
  return out;
}

// Each value is a sum of flags that goes into uiFlags unchanged. BF/Epi-FL is 3, and the others
// add Ph 4, DIC 8, Vrex 16, IMSI 32, TIRF 64, Ex. Ph. 128 and DF 256. DIC with TIRF and Ex. Ph. is
// thus 3 + 8 + 64 + 128 = 203, and "All" is 511, all nine bits. A new row must keep to this sum.
QList<Choice> Observations() {
  const std::pair<const char*, int> rows[] = {
      {"-----", 0},
      {"BF/Epi-FL", 3},
      {"BF/Epi-FL/Ph", 7},
      {"BF/Epi-FL/DIC", 11},
      {"BF/Epi-FL/Vrex", 19},
      {"BF/Epi-FL/Ph/TIRF", 71},
      {"BF/Epi-FL/DIC/Ex. Ph.", 139},
      {"BF/Epi-FL/DIC/TIRF/Ex. Ph.", 203},
      {"BF/Epi-FL/DIC/IMSI/TIRF/Ex. Ph.", 235},
      {"BF/Epi-FL/DF", 259},
      {"BF/Epi-FL/Ph/DF", 263},
      {"BF/Epi-FL/DIC/DF", 267},
      {"BF/Epi-FL/IMSI/DF", 291},
      {"BF/Epi-FL/TIRF/DF", 323},
      {"BF/Epi-FL/Ph/TIRF/DF", 327},
      {"BF/Epi-FL/DIC/TIRF/DF", 331},
      {"BF/Epi-FL/DIC/Ex. Ph./DF", 395},
      {"BF/Epi-FL/DIC/TIRF/Ex. Ph./DF", 459},
      {"All", 511}};
  QList<Choice> out;
  for (const auto& [text, value] : rows) out.append({QString::fromLatin1(text), value});
  return out;
}

// The series of the catalogue's objectives, each once, sorted.
QList<Choice> SeriesChoices(const QmcMetaData& meta) {
  QStringList series;
  const QList<QmcObjective>& known = meta.sCatalogue.sObjectives;
  // Starts at index 1, so the catalogue's first entry is not considered. Objectives without a
  // series are passed over as well.
  for (int i = 1; i < known.size(); ++i)
    if (!known.at(i).sSeries.isEmpty() && !series.contains(known.at(i).sSeries)) series << known.at(i).sSeries;
  std::sort(series.begin(), series.end());
  QList<Choice> out{{QStringLiteral("-----"), 0}};
  // The value is merely the place in this sorted list and shifts when the catalogue changes. That
  // is why the series is stored and selected by its text.
  for (int i = 0; i < series.size(); ++i) out.append({series.at(i), i + 1});
  return out;
}

// Entry n of a user list, the list grown to its ten entries first.
template <typename T>
T& EntryOf(QList<T>& list, int n) {
  while (list.size() < kEntries) list.append(T{});
  // The caller must have checked n to be 0 to 9. Growing first makes the index exist even for an
  // empty list, and a longer list is not cut. The reference holds until the list is next changed.
  return list[n];
}

// Segment values run from 1 to 10, so readers take one off to get the list index. The texts are
// appended without clearing, so this is meant for a newly made selector. A null selector is
// skipped.
void Segments(DesignCustom* selector) {
  if (!selector) return;
  for (int n = 1; n <= kEntries; ++n) {
    selector->segmentTexts.append(QString::number(n));
    selector->segmentValues.append(n);
    selector->segmentEnabled.append(true);
  }
  selector->rows = 2;
  // The first segment is preselected, so the tab opens on entry 1.
  selector->selectedSegment = 0;
}

}  // namespace

// The codes within a group are consecutive, with the selector first and its fields after it.
// Layout, enabling and ApplyOptionalTabArea work on these ranges, so a new field needs a code
// inside its group's range and a case in both the show and the apply method.
void FormSettings::BuildOptionalTab(QWidget* area, QScrollArea* clip) {
  auto row = [&](int code) { AddRowLabel(code, QString(), area, clip); };
  AddGroupLabel(4225, QString(), area, clip);
  row(4226);
  Segments(AddCustomItem(4226, area, clip));
  row(4227);
  AddEditItem(4227, QString(), area, NamePattern(8), 8);
  row(4228);
  // Built once from the live catalogue when the tab is created.
  AddChoiceItem(4228, SeriesChoices(g_sMetaData), area);
  row(4229);
  AddChoiceItem(4229, Magnifications(), area);
  row(4230);
  AddChoiceItem(4230, Texts({"-----", "Dry", "Oil", "MImm", "WI", "W", "Sil"}), area);
  row(4231);
  AddEditItem(4231, QString(), area, NaPattern(), 6);
  row(4232);
  AddChoiceItem(4232, Texts({"-----", "P", "Pol", "ADL", "BM", "DL", "ADM", "DLL", "ADH", "DM"}), area);
  row(4233);
  AddChoiceItem(4233, Texts({"-----", "LWD", "ELWD", "SLWD"}), area);
  row(4234);
  // These values start at 1 and are stored directly in iZlkStatus, so the list is written out
  // instead of using Texts, which would count from 0.
  AddChoiceItem(4234, {{QStringLiteral("-----"), 1}, {QStringLiteral("Glass"), 2}, {QStringLiteral("Plastic"), 3}}, area);
  row(4235);
  AddChoiceItem(4235, Observations(), area);
  row(4236);
  AddChoiceItem(4236, Texts({"-----", "Manual", "Motorized"}), area);
  row(4237);
  AddChoiceItem(4237, Texts({"-----", "Ph1", "Ph2", "Ph3", "Ph4", "PhL"}), area);
  row(4238);
  AddChoiceItem(4238, Texts({"-----", "40x", "60x", "100x"}), area);
  row(4239);
  AddChoiceItem(4239, Texts({"-----", "N1", "N2", "NR"}), area);
  row(4240);
  AddChoiceItem(4240, Texts({"-----", "10x", "20x", "20xII", "20xIII", "25xII", "40xI", "40xII", "40xIII", "40xIV",
                             "60xI", "60xII", "60xIII", "60xIV", "100xI", "100xII", "100xIII"}),
                area);
  row(4241);
  AddChoiceItem(4241, Texts({"-----", "N1", "N2", "NR"}), area);
  row(4242);
  AddChoiceItem(4242, Texts({"-----", "20x-C", "40xI-C", "60xI-R", "60xII-R", "60xIV-R", "100xI-R", "100xII-R"}), area);
  row(4243);
  AddChoiceItem(4243, Texts({"-----", "Dry", "Oil", "Dry/Oil"}), area);
  row(4244);
  AddChoiceItem(4244, Texts({"-----", "10x", "20x", "40x"}), area);
  row(4245);
  // Also counted from 1, as iKind takes the value directly.
  AddChoiceItem(4245, {{QStringLiteral("Disable"), 1}, {QStringLiteral("Enable"), 2}}, area);
  AddGroupSeparator(4225, area, clip);

  AddGroupLabel(4246, QString(), area, clip);
  row(4247);
  Segments(AddCustomItem(4247, area, clip));
  row(4248);
  AddEditItem(4248, QString(), area, NamePattern(10), 10);
  AddGroupSeparator(4246, area, clip);

  AddGroupLabel(4249, QString(), area, clip);
  row(4250);
  Segments(AddCustomItem(4250, area, clip));
  // 4251 is the cube's name; 4252 to 4254 are the three parts of its description.
  for (int code = 4251; code <= 4254; ++code) {
    row(code);
    AddEditItem(code, QString(), area, NamePattern(10), 10);
  }
  AddGroupSeparator(4249, area, clip);

  AddGroupLabel(4255, QString(), area, clip);
  row(4256);
  Segments(AddCustomItem(4256, area, clip));
  row(4257);
  AddEditItem(4257, QString(), area, NamePattern(10), 10);
  AddGroupSeparator(4255, area, clip);
}

// Follows the order of the build: in each group the selector is placed by itself with
// PlaceListRow, then the remaining fields as one range of codes.
void FormSettings::LayoutOptionalTab() {
  int y = 0;
  PlaceGroupHeader(4225, y);
  PlaceListRow(4226, y);
  PlaceAddressRows(4227, 4245, y);
  PlaceGroupSeparator(4225, y);
  PlaceGroupHeader(4246, y);
  PlaceListRow(4247, y);
  PlaceAddressRows(4248, 4248, y);
  PlaceGroupSeparator(4246, y);
  PlaceGroupHeader(4249, y);
  PlaceListRow(4250, y);
  PlaceAddressRows(4251, 4254, y);
  PlaceGroupSeparator(4249, y);
  PlaceGroupHeader(4255, y);
  PlaceListRow(4256, y);
  PlaceAddressRows(4257, 4257, y);
  PlaceGroupSeparator(4255, y);
  FinishTabLayout(kTabOptional, y);
}

// Shows the entry picked in the selector from the edit copy. Unlike the apply path it does not
// grow the list: an entry that does not exist yet is shown as a default objective. A selector
// value outside 1 to 10 leaves the fields as they are.
void FormSettings::ShowOptionalObjective() {
  const int n = GetCustomItemValue(4226) - 1;
  if (n < 0 || n >= kEntries) return;
  const QList<QmcObjective>& own = editMeta.sCustomCatalogue.sObjectives;
  const QmcObjective o = n < own.size() ? own.at(n) : QmcObjective{};
  SetItemText(4227, o.sPartCode);
  // Fields stored as text are selected by exact, case-sensitive text, so changing the spelling of
  // a choice would stop stored entries from matching it.
  SelectItemByText(4228, o.sSeries, 0, Qt::CaseSensitive);
  SelectItemByText(4230, o.sImmersion, 0, Qt::CaseSensitive);
  SelectItemByText(4232, o.sType, 0, Qt::CaseSensitive);
  SelectItemByText(4233, o.sWorkingType, 0, Qt::CaseSensitive);
  SelectItemByText(4237, o.sPhaseRing, 0, Qt::CaseSensitive);
  SelectItemByText(4238, o.sExPhase, 0, Qt::CaseSensitive);
  SelectItemByText(4244, o.sVrex, 0, Qt::CaseSensitive);
  SelectItemByText(4229, FormatMagnification(o.dMagnification), 0, Qt::CaseSensitive);
  SetItemText(4231, NaText(o.dNA));
  // From here on some fields are numbers and are selected by value, so the values in the build
  // code and those stored must agree.
  SetItemValue(4234, o.iZlkStatus, 1);
  SetItemValue(4235, int(o.uiFlags), 0);
  SetItemValue(4236, o.iCollar, 0);
  SetItemValue(4243, o.iClass, 0);
  SetItemValue(4245, o.iKind, 1);
  // The DIC types and prisms are read through helper functions, the counterparts of the setters in
  // ApplyOptionalTabArea, and not from the fields directly.
  SetItemValue(4239, GetObjectiveDICType(o), 0);
  SetItemValue(4241, GetObjectiveDICType2(o), 0);
  SelectItemByText(4240, GetObjectivePrismText(o), 0, Qt::CaseSensitive);
  SelectItemByText(4242, GetObjectivePrismText2(o), 0, Qt::CaseSensitive);
}

void FormSettings::ShowOptionalCondenser() {
  const int n = GetCustomItemValue(4247) - 1;
  if (n < 0 || n >= kEntries) return;
  const QList<QmcPositionName>& own = editMeta.sCustomCatalogue.sNames[QmcCatalogue::kCondensers];
  SetItemText(4248, n < own.size() ? own.at(n).sName : QString());
}

void FormSettings::ShowOptionalFilter() {
  const int n = GetCustomItemValue(4250) - 1;
  if (n < 0 || n >= kEntries) return;
  const QList<QmcPositionName>& own = editMeta.sCustomCatalogue.sNames[QmcCatalogue::kFilterCubes];
  const QmcPositionName entry = n < own.size() ? own.at(n) : QmcPositionName{};
  SetItemText(4251, entry.sName);
  // The description keeps the three texts in one string, separated by colons. "a:b:c" fills the
  // three fields in turn, while "a" alone fills the first and value(i) gives an empty text for the
  // other two.
  const QStringList parts = entry.sDescription.split(QLatin1Char(':'));
  for (int i = 0; i < 3; ++i) SetItemText(4252 + i, parts.value(i));
}

void FormSettings::ShowOptionalBarrier() {
  const int n = GetCustomItemValue(4256) - 1;
  if (n < 0 || n >= kEntries) return;
  const QList<QmcPositionName>& own = editMeta.sCustomCatalogue.sNames[QmcCatalogue::kBarrierFilters];
  SetItemText(4257, n < own.size() ? own.at(n).sName : QString());
}

// Loads the selected entry of each group, then sets which groups can be used. A disabled group
// still shows its entry.
void FormSettings::RefreshOptionalTab() {
  ShowOptionalObjective();
  ShowOptionalCondenser();
  ShowOptionalFilter();
  ShowOptionalBarrier();
  auto enable = [this](int group, int first, int last, bool on) {
    SetGroupEnabledLook(group, on);
    // The range includes the selector, so in a disabled group no other entry can be picked either.
    for (int code = first; code <= last; ++code) SetItemEnabled(code, on);
  };
  enable(4225, 4226, 4245, GetControlByAccessory(ACC_NOSEPIECE) != -1);
  enable(4246, 4247, 4248, GetControlByAccessory(ACC_CONDENSER) != -1);
  // Both turrets choose from the same filter cubes, so one turret is enough to enable this group.
  enable(4249, 4250, 4254,
         GetControlByAccessory(ACC_TURRET1) != -1 || GetControlByAccessory(ACC_TURRET2) != -1);
  // Here the body model must be 0 as well, and either barrier wheel will do.
  enable(4255, 4256, 4257, g_iBodyModel == 0 && (accessories & (ACC_BARRIER1 | ACC_BARRIER2)) != 0);
}

// Maps the changed field to its group's selector, which tells the entry to write. 4253, for
// instance, belongs to selector 4250, and segment 3 there means index 2. The field is read from
// the screen once for each of the two metadata copies, which keeps their user catalogues in step.
void FormSettings::ApplyOptionalTabArea(int code) {
  int selector = 0;
  if (code >= 4227 && code <= 4245) selector = 4226;
  else if (code == 4248) selector = 4247;
  else if (code >= 4251 && code <= 4254) selector = 4250;
  else if (code == 4257) selector = 4256;
  else {
    // These codes change no entry, so they just raise the flag and leave.
    if (code == 4246 || code == 4247 || code == 4249 || code == 4250 || code == 4255 || code == 4256)
      optionalListsChangedFlag = true;
    return;
  }
  const int n = GetCustomItemValue(selector) - 1;
  if (n < 0 || n >= kEntries) return;
  // The edit copy and the live metadata take the same edit.
  for (QmcMetaData* meta : {&editMeta, &g_sMetaData}) {
    QmcCatalogue& own = meta->sCustomCatalogue;
    if (selector == 4226) {
      QmcObjective& o = EntryOf(own.sObjectives, n);
      switch (code) {
        case 4227: o.sPartCode = BlankToEmpty(GetItemText(code)); break;
        case 4228: o.sSeries = BlankToEmpty(GetItemCurrentText(code)); break;
        case 4230: o.sImmersion = BlankToEmpty(GetItemCurrentText(code)); break;
        case 4232: o.sType = BlankToEmpty(GetItemCurrentText(code)); break;
        case 4233: o.sWorkingType = BlankToEmpty(GetItemCurrentText(code)); break;
        case 4229: {
          QString text = GetItemCurrentText(code);
          text.remove(QLatin1Char('x'));
          o.dMagnification = text.toDouble();
          break;
        }
        // Text that is not a number gives 0.0.
        case 4231: o.dNA = GetItemText(code).toDouble(); break;
        case 4234: o.iZlkStatus = GetItemValue(code); break;
        case 4236: o.iCollar = GetItemValue(code); break;
        case 4235: o.uiFlags = uint32_t(GetItemValue(code)); break;
        case 4237: o.sPhaseRing = BlankToEmpty(GetItemCurrentText(code)); break;
        case 4238: o.sExPhase = BlankToEmpty(GetItemCurrentText(code)); break;
        case 4239:
          SetObjectiveDICType(o, GetItemValue(code));
          // The loop runs twice per edit, so the line is logged just on the pass for the edit
          // copy.
          if (meta == &editMeta) g_LogWriter.writeLine(QStringLiteral("### ") + o.sDICType, 1);
          break;
        case 4240: SetObjectivePrismCode(o, GetItemCurrentText(code)); break;
        case 4241:
          SetObjectiveDICType2(o, GetItemValue(code));
          if (meta == &editMeta) g_LogWriter.writeLine(QStringLiteral("### ") + o.sDICType2, 1);
          break;
        case 4242: SetObjectivePrismCode2(o, GetItemCurrentText(code)); break;
        case 4243: o.iClass = GetItemValue(code); break;
        case 4244: o.sVrex = BlankToEmpty(GetItemCurrentText(code)); break;
        case 4245: o.iKind = GetItemValue(code); break;
        default: break;
      }
    } else if (selector == 4247) {
      QmcPositionName& c = EntryOf(own.sNames[QmcCatalogue::kCondensers], n);
      c.sName = BlankToEmpty(GetItemText(code));
      // Condensers have a single text field on the tab, so the description is kept equal to the
      // name.
      c.sDescription = c.sName;
    } else if (selector == 4250) {
      QmcPositionName& f = EntryOf(own.sNames[QmcCatalogue::kFilterCubes], n);
      // A new name leaves the description alone. A change in any of the other three fields reads
      // all three again, because they share one string and writing a single part would lose the
      // rest.
      if (code == 4251) f.sName = BlankToEmpty(GetItemText(code));
      else
        SetFilterTexts(f, BlankToEmpty(GetItemText(4252)), BlankToEmpty(GetItemText(4253)),
                       BlankToEmpty(GetItemText(4254)));
    } else {
      QmcPositionName& b = EntryOf(own.sNames[QmcCatalogue::kBarrierFilters], n);
      b.sName = BlankToEmpty(GetItemText(code));
      b.sDescription = b.sName;
    }
  }
  // Raised after both copies are written. TakeOptionalListsChanges then rebuilds the Optical
  // Device choices and saves the live metadata.
  optionalListsChangedFlag = true;
}
