/*
 * Translates between a scenario model and its XML file by way of a DOM tree, and can also fetch
 * just the save comment of a file. Reading runs through Parse, which bounds size and nesting
 * before the tree is built; ReadXML then checks the root and fills the model section by section,
 * leaving the model untouched if any of that fails. Method names come first, because the slots,
 * the kept copies and the scenario elements are all looked up through them. Writing builds the
 * complete tree in memory from the same element names and 1-based numbers, then replaces the
 * target file in one step. The helpers share no state beyond the model and the document passed to
 * them.
 */
#include "CAutoDomParser.h"

#include "DataFolders.h"

#include <QDebug>
#include <QDomDocument>
#include <QFileDevice>
#include <QHash>
#include <QMap>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QXmlStreamReader>

#include <algorithm>

#include "XmlNesting.h"

namespace {

// Text that is empty, not a decimal whole number or beyond the range of int gives 0, so a missing
// element and a damaged one read alike. Callers that must tell 0 from "no number" call toInt
// themselves, as the enum attribute in ReadXML does.
int32_t Int(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok, 10);
  return ok ? v : 0;
}

// A null parent gives a null child, and a null element has empty text. Lookups can therefore be
// chained without checks: IdOf on a frame without the named element simply returns an empty
// string.
QDomElement Child(const QDomElement& parent, const QString& name) { return parent.firstChildElement(name); }
QString Text(const QDomElement& parent, const QString& name) { return Child(parent, name).text(); }
int32_t IntOf(const QDomElement& parent, const QString& name) { return Int(Text(parent, name)); }
// Only the number counts: "1", "2" and "-1" give 1, while "0", an empty element and a word such as
// "On" give 0.
uint8_t FlagOf(const QDomElement& parent, const QString& name) { return IntOf(parent, name) != 0 ? 1 : 0; }
QString IdOf(const QDomElement& parent, const QString& name) { return Child(Child(parent, name), "LangID").text(); }

// Declared ahead because ReadFrame and ReadFrames call each other: a frame may hold a SubFrame
// element with frames of its own.
void ReadFrame(const QDomElement& e, WizardFrame& f);

// The first child element `Frame`, then every following sibling element,
// read into one record appended after each frame; `emptyLists` clears the
// record's lists between frames (scenario groups), else they carry over as
// the routes of the file expect.
QList<WizardFrame> ReadFrames(const QDomElement& holder, bool emptyLists, uint8_t inSub, uint8_t inHint) {
  QList<WizardFrame> frames;
  WizardFrame record;
  // Only the first element has to be called Frame; the siblings after it are read as frames
  // whatever their tag.
  for (QDomElement e = holder.firstChildElement("Frame"); !e.isNull(); e = e.nextSiblingElement()) {
    // ReadFrame sets the single values of the record anew each time, but replaces a list only when
    // the frame has that list's element. With emptyLists false, a frame with Btn1=5 and Btn2=6
    // followed by one without Func gives both frames the list 5, 6; with emptyLists true the
    // second frame's list is empty.
    ReadFrame(e, record);
    record.InSubRoute = inSub;
    record.InHintRoute = inHint;
    frames.append(record);
    // Positions and nested frames belong to their own frame: carried on they
    // would pile up with every save and reload.
    record.PositionInfo.clear();
    // ReadFrame appends to these two lists instead of replacing them, so they have to be empty
    // before the next frame is read into the record.
    record.SubFrame.clear();
    if (emptyLists) {
      record.Func.clear();
      record.JumpData.clear();
      record.NoSetMessage.clear();
    }
  }
  return frames;
}

// The first child element of each name: one pass over the children, so that
// looking up numbered elements costs no pass per number.
QHash<QString, QDomElement> FirstChildrenByName(const QDomElement& parent) {
  QHash<QString, QDomElement> byName;
  // The first element of a name wins, the same choice firstChildElement makes, so both ways of
  // looking up agree on files with duplicate names.
  for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
    if (!byName.contains(c.tagName())) byName.insert(c.tagName(), c);
  return byName;
}

// Collects the items prefix1, prefix2 and so on, converting each, and stops at the first number
// missing: Btn1, Btn2 and Btn4 give two values. Document order does not matter, and children with
// other names are ignored, which lets ReadButtonStrings read two numbered series from one element.
template <typename T, typename Convert>
void ReadNumbered(const QDomElement& list, const QString& prefix, QList<T>& out, Convert convert) {
  // A missing list element leaves the caller's list as it was, which is what carries lists over
  // between route frames. An element that is present but holds no items empties the list.
  if (list.isNull()) return;
  out.clear();
  const QHash<QString, QDomElement> byName = FirstChildrenByName(list);
  for (int n = 1;; ++n) {
    const QDomElement item = byName.value(prefix + QString::number(n));
    if (item.isNull()) break;
    out.append(convert(item));
  }
}

// A step of more frames than any route holds means "to the end"; larger
// values would only overflow the frame arithmetic.
int32_t StepOf(const QDomElement& e, const QString& name) {
  const int32_t v = IntOf(e, name);
  // A missing, unreadable or zero step becomes 1, so a frame never steps to itself. Negative steps
  // are kept, within the same bound: with v = -3 the result is -3.
  return v == 0 ? 1 : std::clamp<int32_t>(v, -CAutoDomParser::kMaxStep, CAutoDomParser::kMaxStep);
}

// Fills a record that may still hold the previous frame. Every single value is assigned, a missing
// element giving 0 or empty text (1 for the steps), so nothing but lists can leak from one frame
// to the next. A null element returns at once and leaves the record untouched; ReadXML relies on
// that for absent templates.
void ReadFrame(const QDomElement& e, WizardFrame& f) {
  if (e.isNull()) return;
  f.Live = e.attribute("Live") == QLatin1String("On") ? 1 : 0;
  f.Image = Text(e, "Image");
  f.FloatImage = Text(e, "FloatImage");
  f.DioramaImage = Text(e, "DioramaImage");
  f.SubImage = Text(e, "SubImage");
  f.Message = IdOf(e, "Message");
  f.Message2 = IdOf(e, "Message2");
  f.HW_Rule1 = IntOf(e, "HW_Rule1");
  f.BtnType = IntOf(e, "BtnType");
  f.BtnType2nd = IntOf(e, "BtnType2nd");
  f.H_ID = IntOf(e, "H_ID");
  f.Status = IntOf(e, "Status");
  f.AfterSeq = IntOf(e, "AfterSeq");
  f.Hint = IntOf(e, "Hint");
  f.ConvInfo = IntOf(e, "ConvInfo");
  f.OneTime = FlagOf(e, "OneTime");
  f.End = FlagOf(e, "End");
  f.ObservationStart = FlagOf(e, "ObservationStart");
  f.ObservationEnd = FlagOf(e, "ObservationEnd");
  f.SubRoot = Text(e, "SubRoot");
  f.BtnArrangement = IntOf(e, "BtnArrangement");
  f.HintToSub = FlagOf(e, "HintToSub");
  f.BtnExtendCode = IntOf(e, "BtnExtendCode");
  f.HideProgress = FlagOf(e, "HideProgress");
  f.LiveEffect = IntOf(e, "LiveEffect");
  f.ErrorMessage = IdOf(e, "ErrorMessage");
  f.FrameSkip = IntOf(e, "FrameSkip");
  f.CustomLevel = IntOf(e, "CustomLevel");
  f.CustomEditType = IntOf(e, "CustomEditType");
  f.ManualMessage = FlagOf(e, "ManualMessage");
  f.ComboAccessory = IntOf(e, "ComboAccessory");
  f.ComboRule = IntOf(e, "ComboRule");
  f.ComboValue = IntOf(e, "ComboValue");
  f.ComboValueString = Text(e, "ComboValueString");
  f.IsModification = FlagOf(e, "IsModification");
  f.IsElectricOnly = IntOf(e, "IsElectricOnly");
  f.KeyFrame = IntOf(e, "KeyFrame");
  f.NextStep = StepOf(e, "NextStep");
  f.PrevStep = StepOf(e, "PrevStep");
  f.NextStep2nd = StepOf(e, "NextStep2nd");
  f.PrevStep2nd = StepOf(e, "PrevStep2nd");
  f.InnerGroup = IntOf(e, "InnerGroup");
  f.AccessoryArea = IntOf(e, "AccessoryArea");
  f.DioramaType = IntOf(e, "DioramaType");
  f.Title = IdOf(e, "Title");
  // Runs after the Combo values and ManualMessage were read, because it overrides them: a frame
  // not marked as a modification gets ManualMessage 1 and -1 in the three Combo numbers, whatever
  // the file says. In a marked frame a missing Combo element gives 0, so the two cases stay
  // distinct.
  if (f.IsModification == 0) {
    f.ManualMessage = 1;
    f.ComboAccessory = f.ComboRule = f.ComboValue = -1;
  }
  ReadNumbered(Child(e, "Func"), "Btn", f.Func, [](const QDomElement& x) { return Int(x.text()); });
  ReadNumbered(Child(e, "JumpData"), "Jump", f.JumpData, [](const QDomElement& x) { return Int(x.text()); });
  ReadNumbered(Child(e, "NoSetMessage"), "LangMsgID_", f.NoSetMessage, [](const QDomElement& x) { return x.text(); });
  // The tag of each child becomes the entry's Name and is not checked. The entries are appended,
  // so the order in the file is the order in the list.
  const QDomElement positions = Child(e, "PositionInfo");
  for (QDomNode n = positions.firstChild(); !n.isNull(); n = n.nextSibling()) {
    if (!n.isElement()) break;
    if (f.PositionInfo.size() >= WizardFrame::kMaxPositions) break;  // the diorama draws no more
    const QDomElement p = n.toElement();
    PositionInfoEntry entry;
    entry.Name = p.tagName();
    entry.x = IntOf(p, "x");
    entry.y = IntOf(p, "y");
    entry.w = IntOf(p, "w");
    entry.h = IntOf(p, "h");
    entry.StartX = IntOf(p, "StartX");
    entry.StartY = IntOf(p, "StartY");
    entry.EndX = IntOf(p, "EndX");
    entry.EndY = IntOf(p, "EndY");
    entry.DioramaOut = IntOf(p, "DioramaOut");
    f.PositionInfo.append(entry);
  }
  // The recursion goes as deep as the file nests its SubFrame elements; the depth check in Parse
  // is what bounds it. Nested frames get 0 for both route marks, even when the frame around them
  // belongs to a sub or hint route.
  const QDomElement sub = Child(e, "SubFrame");
  if (!sub.isNull()) f.SubFrame.append(ReadFrames(sub, false, 0, 0));
}

// Each child element is one route, named by its tag. The two flags are stamped on the route's
// frames as InSubRoute and InHintRoute; they come from the section being read, not from the file,
// and WriteFrame does not store them.
QList<WizardGroup> ReadRoutes(const QDomElement& holder, bool sub, bool hint) {
  QList<WizardGroup> routes;
  for (QDomNode n = holder.firstChild(); !n.isNull(); n = n.nextSibling()) {
    if (!n.isElement()) break;
    WizardGroup route;
    route.Name = n.toElement().tagName();
    route.Frames = ReadFrames(n.toElement(), false, sub ? 1 : 0, hint ? 1 : 0);
    routes.append(route);
  }
  return routes;
}

QList<ButtonStringType> ReadButtonStrings(const QDomElement& holder) {
  QList<ButtonStringType> types;
  for (QDomNode n = holder.firstChild(); !n.isNull(); n = n.nextSibling()) {
    if (!n.isElement()) break;
    const QDomElement e = n.toElement();
    ButtonStringType t;
    t.Name = e.tagName();
    // A missing, zero or negative column count becomes 1, so the stored count is at least one.
    t.Column = std::max(1, IntOf(e, "Column"));
    // The type's own element is the list here: StringN and ICONN are siblings, told apart by
    // prefix. Each series is counted by itself, so a type may have more strings than icons.
    ReadNumbered(e, "String", t.Strings, [](const QDomElement& x) { return Child(x, "LangID").text(); });
    ReadNumbered(e, "ICON", t.Icons, [](const QDomElement& x) { return x.text(); });
    types.append(t);
  }
  return types;
}

// Tells the reasons for a failed read apart, so that ReadXML can give each its own message. Every
// value but Parsed means that the document holds nothing to use.
enum class ParseResult { Parsed, Unreadable, NotXml, TooDeep, TooLarge };

// Why a text is no XML document, and where: "line L, column C: message".
struct XmlFault {
  // ReadSaveComment fills this struct by position, as message, line, column. Line and column are
  // both int, so swapping them here would still compile and report the wrong place.
  QString message;
  int line = 0;
  int column = 0;
  QString Text() const { return QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(message); }
};

// Opens the file if the caller has not, and leaves it open. The checks go from cheap to costly:
// size, then nesting on the raw bytes, then the DOM build, so an oversized or very deep file never
// reaches setContent. On TooLarge, bytes holds the size for the message; fault is filled only for
// NotXml and may be null.
ParseResult Parse(QFile& file, QDomDocument& document, qint64& bytes, XmlFault* fault = nullptr) {
  if (!file.isOpen() && !file.open(QIODevice::ReadOnly)) return ParseResult::Unreadable;
  bytes = file.size();
  if (CAutoDomParser::TooLarge(bytes)) return ParseResult::TooLarge;
  // One byte past the bound tells a file that grew since its size was taken.
  const QByteArray data = file.read(CAutoDomParser::kMaxFileBytes + 1);
  if (CAutoDomParser::TooLarge(data.size())) {
    bytes = data.size();
    return ParseResult::TooLarge;
  }
  if (!XmlNestingWithin(data, CAutoDomParser::kMaxElementDepth)) return ParseResult::TooDeep;
  XmlFault where;
  if (document.setContent(data, &where.message, &where.line, &where.column)) return ParseResult::Parsed;
  if (fault) *fault = where;
  return ParseResult::NotXml;
}

// Two root names are read, but WriteXML writes only WizardMode, so a file with an AutoMode root
// changes its root name when it is saved.
bool RootAccepted(const QDomElement& root) {
  return root.tagName() == QLatin1String("WizardMode") || root.tagName() == QLatin1String("AutoMode");
}

// ---- writing ----

QDomElement Add(QDomDocument& d, QDomElement& parent, const QString& name) {
  // QDomElement is a handle to a shared node, so the copy returned here still refers to the
  // element in the tree, and what callers add to it ends up in the document.
  QDomElement e = d.createElement(name);
  parent.appendChild(e);
  return e;
}

void AddText(QDomDocument& d, QDomElement& parent, const QString& name, const QString& text) {
  QDomElement e = Add(d, parent, name);
  // Empty text gives an empty element without a text node; it reads back as an empty string, just
  // like a missing one.
  if (!text.isEmpty()) e.appendChild(d.createTextNode(text));
}

void AddInt(QDomDocument& d, QDomElement& parent, const QString& name, int value) {
  AddText(d, parent, name, QString::number(value));
}

void AddId(QDomDocument& d, QDomElement& parent, const QString& name, const QString& id) {
  QDomElement e = Add(d, parent, name);
  AddText(d, e, "LangID", id);
}

// Writes under the names ReadFrame looks up, with message IDs inside a LangID child as IdOf
// expects. Flags are reduced to 0 or 1. A new field has to be added in both functions, or it is
// lost on the next save.
void WriteFrame(QDomDocument& d, QDomElement& parent, const WizardFrame& f) {
  QDomElement e = Add(d, parent, "Frame");
  e.setAttribute("Live", f.Live ? "On" : "Off");
  AddText(d, e, "Image", f.Image);
  AddText(d, e, "FloatImage", f.FloatImage);
  AddText(d, e, "DioramaImage", f.DioramaImage);
  AddText(d, e, "SubImage", f.SubImage);
  AddId(d, e, "Message", f.Message);
  AddId(d, e, "Message2", f.Message2);
  AddInt(d, e, "HW_Rule1", f.HW_Rule1);
  AddInt(d, e, "BtnType", f.BtnType);
  AddInt(d, e, "BtnType2nd", f.BtnType2nd);
  AddInt(d, e, "H_ID", f.H_ID);
  AddInt(d, e, "Status", f.Status);
  AddInt(d, e, "AfterSeq", f.AfterSeq);
  AddInt(d, e, "Hint", f.Hint);
  AddInt(d, e, "ConvInfo", f.ConvInfo);
  AddInt(d, e, "OneTime", f.OneTime ? 1 : 0);
  AddInt(d, e, "End", f.End ? 1 : 0);
  AddInt(d, e, "ObservationStart", f.ObservationStart ? 1 : 0);
  AddInt(d, e, "ObservationEnd", f.ObservationEnd ? 1 : 0);
  AddText(d, e, "SubRoot", f.SubRoot);
  AddInt(d, e, "BtnArrangement", f.BtnArrangement);
  AddInt(d, e, "HintToSub", f.HintToSub ? 1 : 0);
  AddInt(d, e, "BtnExtendCode", f.BtnExtendCode);
  AddInt(d, e, "HideProgress", f.HideProgress ? 1 : 0);
  AddInt(d, e, "LiveEffect", f.LiveEffect);
  AddId(d, e, "ErrorMessage", f.ErrorMessage);
  AddInt(d, e, "FrameSkip", f.FrameSkip);
  AddInt(d, e, "CustomLevel", f.CustomLevel);
  AddInt(d, e, "CustomEditType", f.CustomEditType);
  AddInt(d, e, "ManualMessage", f.ManualMessage ? 1 : 0);
  AddInt(d, e, "ComboAccessory", f.ComboAccessory);
  AddInt(d, e, "ComboRule", f.ComboRule);
  AddInt(d, e, "ComboValue", f.ComboValue);
  AddText(d, e, "ComboValueString", f.ComboValueString);
  AddInt(d, e, "IsModification", f.IsModification ? 1 : 0);
  AddInt(d, e, "IsElectricOnly", f.IsElectricOnly);
  AddInt(d, e, "KeyFrame", f.KeyFrame);
  AddInt(d, e, "NextStep", f.NextStep);
  AddInt(d, e, "PrevStep", f.PrevStep);
  AddInt(d, e, "NextStep2nd", f.NextStep2nd);
  AddInt(d, e, "PrevStep2nd", f.PrevStep2nd);
  AddInt(d, e, "InnerGroup", f.InnerGroup);
  AddInt(d, e, "AccessoryArea", f.AccessoryArea);
  AddInt(d, e, "DioramaType", f.DioramaType);
  AddId(d, e, "Title", f.Title);
  if (!f.Func.isEmpty()) {
    QDomElement list = Add(d, e, "Func");
    // Numbers start at 1 and have no gaps, because ReadNumbered starts at 1 and stops at the first
    // one missing.
    for (int i = 0; i < f.Func.size(); ++i) AddInt(d, list, "Btn" + QString::number(i + 1), f.Func[i]);
  }
  if (!f.JumpData.isEmpty()) {
    QDomElement list = Add(d, e, "JumpData");
    for (int i = 0; i < f.JumpData.size(); ++i) AddInt(d, list, "Jump" + QString::number(i + 1), f.JumpData[i]);
  }
  if (!f.NoSetMessage.isEmpty()) {
    QDomElement list = Add(d, e, "NoSetMessage");
    for (int i = 0; i < f.NoSetMessage.size(); ++i)
      AddText(d, list, "LangMsgID_" + QString::number(i + 1), f.NoSetMessage[i]);
  }
  if (!f.PositionInfo.isEmpty()) {
    QDomElement list = Add(d, e, "PositionInfo");
    for (int i = 0; i < f.PositionInfo.size() && i < WizardFrame::kMaxPositions; ++i) {
      const PositionInfoEntry& p = f.PositionInfo[i];
      // The elements are named Position1, Position2 and so on by their place in the list; the
      // entry's Name is not used, so a position read under another tag is renamed by a save.
      QDomElement pe = Add(d, list, "Position" + QString::number(i + 1));
      AddInt(d, pe, "x", p.x);
      AddInt(d, pe, "y", p.y);
      AddInt(d, pe, "w", p.w);
      AddInt(d, pe, "h", p.h);
      AddInt(d, pe, "StartX", p.StartX);
      AddInt(d, pe, "StartY", p.StartY);
      AddInt(d, pe, "EndX", p.EndX);
      AddInt(d, pe, "EndY", p.EndY);
      AddInt(d, pe, "DioramaOut", p.DioramaOut);
    }
  }
  if (!f.SubFrame.isEmpty()) {
    QDomElement list = Add(d, e, "SubFrame");
    // Recurses in the same shape ReadFrames takes apart: a SubFrame element holding Frame
    // elements.
    for (const WizardFrame& s : f.SubFrame) WriteFrame(d, list, s);
  }
}

void WriteFrames(QDomDocument& d, QDomElement& holder, const QList<WizardFrame>& frames) {
  for (const WizardFrame& f : frames) WriteFrame(d, holder, f);
}

void WriteButtonStrings(QDomDocument& d, QDomElement& holder, const QList<ButtonStringType>& types) {
  for (const ButtonStringType& t : types) {
    if (t.Name.isEmpty()) continue;
    QDomElement e = Add(d, holder, t.Name);
    for (int i = 0; i < t.Strings.size(); ++i) AddId(d, e, "String" + QString::number(i + 1), t.Strings[i]);
    AddInt(d, e, "Column", t.Column);
    for (int i = 0; i < t.Icons.size(); ++i) AddText(d, e, "ICON" + QString::number(i + 1), t.Icons[i]);
  }
}

// Element names come from the model; a name that is no XML name would make a
// file that no longer parses.
bool IsElementName(const QString& name) {
  // The first character must be a letter or an underscore: "Route-2" passes, "2ndRoute" does not.
  // A colon is refused too, as XML uses it for namespaces, and so is any name starting with "xml"
  // in upper or lower case, which XML reserves.
  if (name.isEmpty() || !(name[0].isLetter() || name[0] == QLatin1Char('_'))) return false;
  for (QChar c : name)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.'))) return false;
  return !name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive);
}

// A scenario element is named by its method's key; a key that names one of
// the file's sections would stand in for that section.
bool IsScenarioElementName(const QString& name) {
  // This list has to match the sections directly under the root that ReadXML and WriteXML handle.
  // A new section must be added here, or a method with that key would be read from, and written
  // as, a second element of the section's name.
  static const QStringList kSections{"SaveComment", "ObservationName", "SubRoot", "BtnString",
                                     "ExBtnString", "HintRoot", "CustomAccessoryRule", "TempData"};
  return IsElementName(name) && !kSections.contains(name);
}

// An element as text, without added white space.
QString Saved(const QDomElement& e) {
  QString text;
  QTextStream stream(&text);
  e.save(stream, -1);
  return text;
}

// An element kept as read, for the document being written; null when the
// text is no element.
QDomElement Restored(QDomDocument& d, const QString& kept) {
  QDomDocument part;
  if (kept.isEmpty() || !part.setContent(kept)) return QDomElement();
  // The parsed text belongs to a temporary document that ends with this function, so a deep copy
  // is made for d. The caller still has to append it; importNode does not place it in the tree.
  return d.importNode(part.documentElement(), true).toElement();
}

}  // namespace

// A file of exactly kMaxFileBytes is accepted. Parse and ReadSaveComment share this test, so both
// refuse the same files.
bool CAutoDomParser::TooLarge(qint64 bytes) { return bytes > kMaxFileBytes; }

QString CAutoDomParser::TooLargeText(qint64 bytes) {
  return QStringLiteral("the file holds %1 bytes, more than the %2 MiB a scenario file may have")
      .arg(bytes)
      .arg(kMaxFileBytes / (1024 * 1024));
}

// Expects a fresh model: names and accessory rules are appended to what is there, and the pass for
// kept methods pairs entry 0 with the first Name of the file. A section the file lacks leaves the
// model's own value in place. The caller may pass null for why.
bool CAutoDomParser::ReadXML(ScenarioModel& model, QFile& file, QString* why) {
  QDomDocument document;
  qint64 bytes = 0;
  QString fault;
  XmlFault notXml;
  switch (Parse(file, document, bytes, &notXml)) {
    case ParseResult::Parsed:
      break;
    case ParseResult::NotXml:
      fault = QStringLiteral("the file does not parse as XML (%1)").arg(notXml.Text());
      break;
    case ParseResult::TooLarge:
      fault = TooLargeText(bytes);
      break;
    case ParseResult::TooDeep:
      fault = QStringLiteral("elements nested deeper than %1 levels").arg(kMaxElementDepth);
      break;
    case ParseResult::Unreadable:
      fault = QStringLiteral("can not open xml file");
      break;
  }
  const QDomElement root = document.documentElement();
  // The root is judged only when parsing succeeded; a failed parse leaves no usable root, and
  // "invalid xml file" would hide the real reason.
  if (fault.isEmpty() && !RootAccepted(root)) fault = QStringLiteral("invalid xml file");
  if (!fault.isEmpty()) {
    qDebug().noquote() << "CAutoDomParser::ReadXML error return(" + fault + ".)";
    if (why) *why = fault;
    return false;
  }
  model.Ver = Int(root.attribute("Ver"));
  const QDomElement comment = Child(root, "SaveComment");
  if (!comment.isNull()) model.SaveComment = comment.text();

  const QDomElement observations = Child(root, "ObservationName");
  if (!observations.isNull()) {
    for (QDomElement n = observations.firstChildElement("Name"); !n.isNull(); n = n.nextSiblingElement("Name")) {
      ObservationNameEntry entry;
      // Without a slot number (none, or not a whole number) the method has no
      // slot: read as 0 it would take the first method's.
      bool numbered = false;
      entry.enumValue = n.attribute("enum").toInt(&numbered, 10);
      if (!numbered) entry.enumValue = -1;
      entry.Key = Text(n, "Key");
      entry.LangID = Text(n, "LangID");
      entry.ShowWindow = IntOf(n, "ShowWindow");
      entry.FixedItem = IntOf(n, "FixedItem");
      // Taken before the append, so size() is the index this entry is about to get: with FixedItem
      // 1, 1, 0 the result is 2. A missing FixedItem reads as 0 and so counts as a user's method.
      // Later entries do not change the value once it is set.
      if (model.FirstUserObservation < 0 && entry.FixedItem == 0)
        model.FirstUserObservation = static_cast<int32_t>(model.ObservationNames.size());
      model.ObservationNames.append(entry);
    }
    model.ObservationTitle = Child(Child(observations, "Title"), "LangID").text();
  }

  // A method the list cannot place is kept as the file holds it, so that a
  // save writes back what it cannot show.
  {
    // Starts after the list is complete, since placing is asked of the model by index. The element
    // n moves in step with i, so entry i is saved from its own Name element; the loop above must
    // therefore add exactly one entry for each Name.
    QDomElement n = observations.isNull() ? QDomElement() : observations.firstChildElement("Name");
    for (int i = 0; i < model.ObservationNames.size() && !n.isNull(); ++i, n = n.nextSiblingElement("Name")) {
      if (model.IsPlaced(i)) continue;
      ObservationNameEntry& entry = model.ObservationNames[i];
      entry.KeptName = Saved(n);
      // The key is checked first, so that a method whose key is, say, SubRoot does not take a copy
      // of the shared routes as its scenario.
      const QDomElement element = IsScenarioElementName(entry.Key) ? Child(root, entry.Key) : QDomElement();
      if (!element.isNull()) entry.KeptScenario = Saved(element);
    }
  }

  // Creates every slot empty. The skips below then leave a valid, empty scenario behind, and the
  // slot number can always be used as an index.
  model.Scenarios = QList<ScenarioRoot>(ScenarioModel::kSlots);
  for (int slot = 0; slot < ScenarioModel::kSlots; ++slot) {
    // A slot holds one method's scenario (two would make one guide of both):
    // that of the method placed on it, else of the first naming it. A method
    // without a slot has none here.
    const int source = model.SlotSource(slot);
    if (source < 0) continue;
    const ObservationNameEntry& entry = model.ObservationNames[source];
    if (!IsScenarioElementName(entry.Key)) continue;
    const QDomElement element = Child(root, entry.Key);
    if (element.isNull()) continue;
    ScenarioRoot& scenario = model.Scenarios[slot];
    const QDomElement head = Child(element, "Head");
    // A missing or unreadable BtnBlockNum gives 0, and then no block is accepted, even if the head
    // holds some.
    const int blocks = head.isNull() ? 0 : Int(head.attribute("BtnBlockNum"));
    // The blocks 1..BtnBlockNum that the head holds, in number order: found among
    // its children, so that the count costs nothing beyond what the file holds.
    QMap<int, QDomElement> found;
    const QString blockPrefix = QStringLiteral("BtnBlockName");
    for (QDomElement c = head.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
      const QString tag = c.tagName();
      if (!tag.startsWith(blockPrefix)) continue;
      const QString digits = tag.mid(blockPrefix.size());
      bool ok = false;
      // With BtnBlockNum 3 and the elements BtnBlockName3, BtnBlockName1, BtnBlockName03 and
      // BtnBlockName7, blocks 1 and 3 are kept: "03" differs from "3", and 7 is above the count.
      const int n = digits.toInt(&ok, 10);
      // Only the element named exactly "BtnBlockName<n>", the first of that name.
      if (!ok || n < 1 || n > blocks || digits != QString::number(n) || found.contains(n)) continue;
      found.insert(n, c);
    }
    QList<int> groupNumbers;
    // QMap runs in ascending key order, so blocks come out by number however the file orders them.
    // The three block lists and Groups each grow by one per block and share one index.
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
      const QDomElement& block = it.value();
      scenario.BlockLangIds.append(Text(block, "LangID"));
      scenario.BlockObjectKeys.append(IntOf(block, "ObjectKey"));
      scenario.BlockLightPathKeys.append(IntOf(block, "LightPathKey"));
      scenario.Groups.append(WizardGroup{});
      groupNumbers.append(it.key());
    }
    // Group n belongs to the block n that was found; the groups stay in step with the blocks.
    const QHash<QString, QDomElement> children = FirstChildrenByName(element);
    for (int g = 0; g < groupNumbers.size(); ++g) {
      // Uses the number from the file, not the index: if only blocks 1 and 3 were found, Groups[1]
      // takes its frames from Group3. A block without a group element keeps an empty group.
      const QDomElement group = children.value("Group" + QString::number(groupNumbers[g]));
      if (!group.isNull()) scenario.Groups[g].Frames = ReadFrames(group, true, 0, 0);
    }
  }

  const QDomElement sub = Child(root, "SubRoot");
  if (!sub.isNull()) model.SubRoutes = ReadRoutes(sub, true, false);
  const QDomElement strings = Child(root, "BtnString");
  if (!strings.isNull()) model.ButtonStrings = ReadButtonStrings(strings);
  const QDomElement exStrings = Child(root, "ExBtnString");
  if (!exStrings.isNull()) model.ExButtonStrings = ReadButtonStrings(exStrings);
  const QDomElement hints = Child(root, "HintRoot");
  if (!hints.isNull()) model.HintRoutes = ReadRoutes(hints, false, true);

  const QDomElement accessories = Child(root, "CustomAccessoryRule");
  for (QDomNode n = accessories.firstChild(); !n.isNull(); n = n.nextSibling()) {
    if (!n.isElement()) continue;
    const QDomElement a = n.toElement();
    CustomAccessory accessory;
    accessory.LangNameID = Text(a, "LangNameID");
    // As with frames, the first element must be a Rule and the siblings after it are read as rules
    // whatever their tag.
    for (QDomElement r = Child(Child(a, "Rules"), "Rule"); !r.isNull(); r = r.nextSiblingElement()) {
      AccessoryRule rule;
      rule.Type = IntOf(r, "Type");
      rule.LangTitleID = Text(r, "LangTitleID");
      rule.LangMsgID = Text(r, "LangMsgID");
      accessory.Rules.append(rule);
    }
    model.CustomAccessoryRules.append(accessory);
  }

  const QDomElement temp = Child(root, "TempData");
  if (!temp.isNull()) {
    const QDomElement group = Child(temp, "NewGroup");
    if (!group.isNull()) {
      model.NewGroup.Name = group.tagName();
      model.NewGroup.Frames.clear();
      // Only the first frame of the template group is read, into a record of its own, so nothing
      // carries over from earlier frames.
      const QDomElement first = Child(group, "Frame");
      if (!first.isNull()) {
        WizardFrame f;
        ReadFrame(first, f);
        model.NewGroup.Frames.append(f);
      }
    }
    // Each template starts from a default WizardFrame. When its element is missing ReadFrame
    // changes nothing, so the model gets those defaults and loses whatever template it held.
    for (auto [name, target] : {std::pair{"NewFrame", &model.NewFrame}, std::pair{"NewDivergeFrame", &model.NewDivergeFrame}}) {
      WizardFrame f;
      ReadFrame(Child(Child(temp, name), "Frame"), f);
      *target = f;
    }
    model.SubRootNameIndex = IntOf(temp, "SubRootNameIndex");
    const QDomElement camera = Child(temp, "CameraConnect");
    model.CameraConnect = {FlagOf(camera, "LEFT"), FlagOf(camera, "RIGHT"), FlagOf(camera, "SIDE"), FlagOf(camera, "AUX")};
  }
  return true;
}

// Returns true only when the new file is in place. A non-null comment replaces the model's save
// comment in the file, even when it is empty; the model itself is not changed.
bool CAutoDomParser::WriteXML(const ScenarioModel& model, const QString& fileName, const QString* comment) {
  qDebug().noquote() << "CAutoDomParser::WriteXML entry";
  QDomDocument d;
  d.appendChild(d.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""));
  QDomElement root = d.createElement("WizardMode");
  root.setAttribute("Ver", model.Ver);
  d.appendChild(root);
  AddText(d, root, "SaveComment", comment ? *comment : model.SaveComment);

  QDomElement observations = Add(d, root, "ObservationName");
  for (const ObservationNameEntry& entry : model.ObservationNames) {
    // A kept method is written back from its saved text at its place in the list, so the order of
    // the methods stays the same. If there is no saved text, or it does not parse, the element is
    // built from the fields instead.
    const QDomElement kept = Restored(d, entry.KeptName);
    if (!kept.isNull()) {
      observations.appendChild(kept);
      continue;
    }
    QDomElement n = Add(d, observations, "Name");
    n.setAttribute("enum", entry.enumValue);
    AddText(d, n, "Key", entry.Key);
    AddText(d, n, "LangID", entry.LangID);
    AddInt(d, n, "ShowWindow", entry.ShowWindow);
    AddInt(d, n, "FixedItem", entry.FixedItem);
  }
  AddId(d, observations, "Title", model.ObservationTitle);

  // One element per key, as the reader takes the first: a method's own before
  // a kept copy of the same key.
  QSet<QString> written;
  // Collects the keys of all regular methods before anything is written. With a single pass, a
  // kept copy standing earlier in the list would be written first and, as readers take the first
  // element, hide the regular method's scenario.
  for (const ObservationNameEntry& entry : model.ObservationNames)
    if (!entry.Kept() && IsScenarioElementName(entry.Key)) written.insert(entry.Key);
  for (const ObservationNameEntry& entry : model.ObservationNames) {
    if (entry.Kept()) {
      const QDomElement kept = Restored(d, entry.KeptScenario);
      if (kept.isNull() || written.contains(kept.tagName())) continue;
      // Remembers the tag, so that two kept methods sharing one key leave one element between
      // them.
      written.insert(kept.tagName());
      root.appendChild(kept);
      continue;
    }
    if (!IsScenarioElementName(entry.Key)) continue;
    QDomElement element = Add(d, root, entry.Key);
    // A method whose enum is -1 or beyond the slots still gets its element, with BtnBlockNum 0 and
    // no groups, instead of borrowing the scenario of another slot.
    const bool hasSlot = entry.enumValue >= 0 && entry.enumValue < model.Scenarios.size();
    const ScenarioRoot empty;
    const ScenarioRoot& scenario = hasSlot ? model.Scenarios[entry.enumValue] : empty;
    // The number of LangIDs decides how many blocks are written; shorter key lists are filled up
    // with 0 and missing groups are written empty. Numbers are given anew from 1, so blocks read
    // as 1 and 3 become 1 and 2, with their groups renumbered alike.
    const int blocks = static_cast<int>(scenario.BlockLangIds.size());
    QDomElement head = Add(d, element, "Head");
    head.setAttribute("BtnBlockNum", blocks);
    for (int b = 0; b < blocks; ++b) {
      QDomElement block = Add(d, head, "BtnBlockName" + QString::number(b + 1));
      AddText(d, block, "LangID", scenario.BlockLangIds[b]);
      AddInt(d, block, "ObjectKey", b < scenario.BlockObjectKeys.size() ? scenario.BlockObjectKeys[b] : 0);
      AddInt(d, block, "LightPathKey", b < scenario.BlockLightPathKeys.size() ? scenario.BlockLightPathKeys[b] : 0);
    }
    for (int g = 0; g < blocks; ++g) {
      QDomElement group = Add(d, element, "Group" + QString::number(g + 1));
      if (g < scenario.Groups.size()) WriteFrames(d, group, scenario.Groups[g].Frames);
    }
  }

  QDomElement sub = Add(d, root, "SubRoot");
  for (const WizardGroup& route : model.SubRoutes) {
    // A route with an unusable name is left out: its name becomes the tag, and one bad tag would
    // make the whole file unreadable.
    if (!IsElementName(route.Name)) continue;
    QDomElement r = Add(d, sub, route.Name);
    WriteFrames(d, r, route.Frames);
  }
  QDomElement strings = Add(d, root, "BtnString");
  WriteButtonStrings(d, strings, model.ButtonStrings);
  QDomElement exStrings = Add(d, root, "ExBtnString");
  WriteButtonStrings(d, exStrings, model.ExButtonStrings);
  QDomElement hints = Add(d, root, "HintRoot");
  for (const WizardGroup& route : model.HintRoutes) {
    if (!IsElementName(route.Name)) continue;
    QDomElement r = Add(d, hints, route.Name);
    WriteFrames(d, r, route.Frames);
  }
  QDomElement accessories = Add(d, root, "CustomAccessoryRule");
  for (const CustomAccessory& a : model.CustomAccessoryRules) {
    QDomElement e = Add(d, accessories, "Accessory");
    AddText(d, e, "LangNameID", a.LangNameID);
    QDomElement rules = Add(d, e, "Rules");
    for (const AccessoryRule& r : a.Rules) {
      QDomElement re = Add(d, rules, "Rule");
      AddText(d, re, "LangMsgID", r.LangMsgID);
      AddText(d, re, "LangTitleID", r.LangTitleID);
      AddInt(d, re, "Type", r.Type);
    }
  }
  QDomElement temp = Add(d, root, "TempData");
  // A template group read from a file without one has no name: it is written as "NewGroup".
  QDomElement group = Add(d, temp, IsElementName(model.NewGroup.Name) ? model.NewGroup.Name : QStringLiteral("NewGroup"));
  WriteFrames(d, group, model.NewGroup.Frames);
  QDomElement newFrame = Add(d, temp, "NewFrame");
  // WriteFrame adds a Frame element inside NewFrame, which is the extra level ReadXML goes through
  // when it reads the templates.
  WriteFrame(d, newFrame, model.NewFrame);
  QDomElement newDiverge = Add(d, temp, "NewDivergeFrame");
  WriteFrame(d, newDiverge, model.NewDivergeFrame);
  AddInt(d, temp, "SubRootNameIndex", model.SubRootNameIndex);
  QDomElement camera = Add(d, temp, "CameraConnect");
  AddInt(d, camera, "LEFT", model.CameraConnect.LEFT);
  AddInt(d, camera, "RIGHT", model.CameraConnect.RIGHT);
  AddInt(d, camera, "SIDE", model.CameraConnect.SIDE);
  AddInt(d, camera, "AUX", model.CameraConnect.AUX);

  // Written whole or not at all: the old guide file survives a failed save.
  QSaveFile file(fileName);
  // QSaveFile writes to a temporary file and puts it under fileName only on commit. If anything
  // fails before that, the temporary file is dropped when the object ends.
  bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text);
  if (ok) {
    QTextStream stream(&file);
    // Has to agree with the encoding named in the XML declaration above, or texts outside ASCII
    // would be read back wrongly.
    stream.setEncoding(QStringConverter::Utf8);
    d.save(stream, 4);
    // The text stream has a buffer of its own. It must be emptied before the status is checked and
    // the file committed, or the end of the document could be missing. A stream error skips the
    // commit.
    stream.flush();
    ok = stream.status() == QTextStream::Ok && file.commit();
  }
  // Done after the commit, because until then fileName still stands for the old file, or for none.
  if (ok) SetFullPermissions(fileName);
  qDebug().noquote() << (ok ? "CAutoDomParser::WriteXML return" : "CAutoDomParser::WriteXML error return(can not write file.)");
  return ok;
}

// Reads the comment without building the tree, so damage after the SaveComment element goes
// unnoticed here while ReadXML would refuse the file. A well-formed file without the element
// returns true and leaves comment as it was, so the caller should set it beforehand.
bool CAutoDomParser::ReadSaveComment(QFile& file, QString& comment) {
  qDebug().noquote() << "CAutoDomParser::ReadSaveComment entry";
  if (!file.isOpen() && !file.open(QIODevice::ReadOnly)) {
    qDebug().noquote() << "CAutoDomParser::ReadSaveComment error return(can not open xml file.)";
    return false;
  }
  if (TooLarge(file.size())) {
    qDebug().noquote() << "CAutoDomParser::ReadSaveComment error return(" + TooLargeText(file.size()) + ".)";
    return false;
  }
  // The root and its children up to SaveComment; the rest is not read.
  QXmlStreamReader xml(&file);
  if (!xml.readNextStartElement() ||
      (xml.name() != QLatin1String("WizardMode") && xml.name() != QLatin1String("AutoMode"))) {
    const QString fault =
        xml.hasError() ? QStringLiteral("the file does not parse as XML (%1)")
                             .arg(XmlFault{xml.errorString(), int(xml.lineNumber()), int(xml.columnNumber())}.Text())
                       : QStringLiteral("invalid xml file");
    qDebug().noquote() << "CAutoDomParser::ReadSaveComment error return(" + fault + ".)";
    return false;
  }
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("SaveComment")) {
      // Steps over the whole child. Without this the next call would go down into it, and a
      // SaveComment nested somewhere deeper could be taken for the one under the root.
      xml.skipCurrentElement();
      continue;
    }
    // Text inside nested elements is included, as with QDomElement::text() in ReadXML, so both
    // give the same comment. It goes into a local first: an error halfway through the element
    // leaves the caller's string unchanged.
    const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    if (xml.hasError()) break;
    comment = text;
    qDebug().noquote() << "CAutoDomParser::ReadSaveComment return";
    return true;
  }
  // The loop ends both at the end of the root and at a syntax error; only hasError tells a file
  // without a comment from a broken one.
  if (xml.hasError()) {
    qDebug().noquote() << "CAutoDomParser::ReadSaveComment error return(the file does not parse as XML (" +
                              XmlFault{xml.errorString(), int(xml.lineNumber()), int(xml.columnNumber())}.Text() + ").)";
    return false;
  }
  qDebug().noquote() << "CAutoDomParser::ReadSaveComment return";
  return true;
}
