/*
 * Builds a picture of the microscope in text and numbers from the global data and sends it, along
 * with short numbered requests, to the camera control unit. Everything goes out through send(),
 * which works only when ExecType is kExecQm88 and keeps the last delivered status in lastSent_.
 * sendMicroscopeStatus() builds a fresh status and sends it only when it differs from lastSent_,
 * so the global data must be current before the call. Encode() and Decode() share one value order
 * and must change together.
 */
#include "CameraUnitClient.h"

#include <cmath>

#include "AccessoryMask.h"
#include "CameraUnitLink.h"
#include "ControlByAccessory.h"
#include "LogWriter.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "SystemRequests.h"

namespace {

// Modes -1 and 2 count as absent; any other mode, 0 included, makes the accessory appear in the
// status lines.
bool Present(uint64_t accessory) {
  const int mode = GetControlByAccessory(accessory);
  return mode != -1 && mode != 2;
}

// Fills up with spaces but never cuts: a text longer than n stays whole and makes its status line
// longer.
QString Padded(QString text, int n) {
  while (text.size() < n) text += QLatin1Char(' ');
  return text;
}

// Positions count from 1, so position 3 reads entry 2; outside 1 to 8 the name is empty and the
// table is not touched.
QString NameAt(int list, int position) {
  if (position <= 0 || position > 8) return {};
  return g_sMetaData.sPositionName[list][position - 1].sName;
}

// Six significant digits without trailing zeros: 40.0 gives "40" and 0.95 gives "0.95".
QString Number(double v) { return QString::number(v, 'g', 6); }

// "OUT"/"IN", "CLOSED"/"OPEN", "OFF"/"ON" for 0 and 1; nothing for other values.
QString Word(int value, const char* zero, const char* one) {
  if (value == 0) return QString::fromLatin1(zero);
  if (value == 1) return QString::fromLatin1(one);
  return {};
}

// The pointer leads into the global table and is not owned by the caller; null for a position
// outside 1 to 8.
const QmcObjective* ObjectiveAt(int position) {
  if (position < 1 || position > 8) return nullptr;
  return &g_sMetaData.sObjective[position - 1];
}

}  // namespace

// Order of the values: lines at 0 to 4, nosepiece numbers at 5 to 7, magnifications at 8 to 13,
// texts at 14 to 19, zoom at 20.
QVariantList CameraUnitStatus::Encode() const {
  if (StatusLines.size() != 5 || ObjectiveMagnifications.size() != 6 || ObjectiveTexts.size() != 6) return {};
  QVariantList v;
  for (const QString& line : StatusLines) v << line;
  v << iNosepieceActive << iNosepieceCount << iNosepiecePosition;
  for (double m : ObjectiveMagnifications) v << m;
  for (const QString& t : ObjectiveTexts) v << t;
  v << dZoom;
  return v;
}

void CameraUnitStatus::Decode(const QVariantList& v) {
  if (v.size() < 8) return;
  StatusLines.clear();
  for (int i = 0; i < 5; ++i) StatusLines << v[i].toString();
  iNosepieceActive = v[5].toInt();
  iNosepieceCount = v[6].toInt();
  iNosepiecePosition = v[7].toInt();
  // The count just read decides where the lists end: with 6, magnifications start at 8, texts at
  // 14 and the zoom is at 20. A list that ends early leaves dZoom as it was.
  int k = 8;
  ObjectiveMagnifications.clear();
  ObjectiveTexts.clear();
  for (int i = 0; i < iNosepieceCount && k < v.size(); ++i) ObjectiveMagnifications << v[k++].toDouble();
  for (int i = 0; i < iNosepieceCount && k < v.size(); ++i) ObjectiveTexts << v[k++].toString();
  if (k < v.size()) dZoom = v[k].toDouble();
}

bool CameraUnitStatus::SameAs(const CameraUnitStatus& o) const {
  if (StatusLines != o.StatusLines || iNosepieceActive != o.iNosepieceActive ||
      iNosepieceCount != o.iNosepieceCount || iNosepiecePosition != o.iNosepiecePosition ||
      ObjectiveTexts != o.ObjectiveTexts || ObjectiveMagnifications.size() != o.ObjectiveMagnifications.size())
    return false;
  for (int i = 0; i < ObjectiveMagnifications.size(); ++i) {
    // Compared as numbers: a value that is not a number is never equal.
    if (!(ObjectiveMagnifications[i] == o.ObjectiveMagnifications[i])) return false;
  }
  return dZoom == o.dZoom;
}

CameraUnitClient::CameraUnitClient(const QString& endpoint)
    : endpoint_(endpoint.isEmpty() ? CameraUnitEndpoint(kQm88ServerName) : endpoint) {}

bool CameraUnitClient::send(int reqId, int data, const QVariantList& list) {
  if (ExecType != kExecQm88) return false;
  QString line = QStringLiteral("[[Qm88-Client]] Send To Qm88. ReqId[%1]").arg(reqId);
  CameraUnitMessage m;
  m.From = 1;
  // The id is narrowed to 16 signed bits, so 65535 travels as -1, the value LocalServer tests for
  // its end request.
  m.ReqId = qint16(reqId);
  m.Data = qint16(data);
  m.MicData = list;
  if (data != 0) line += QStringLiteral(", Data[%1]").arg(data);
  if (!SendToCameraUnit(m.encodeRequest(), endpoint_)) return false;
  if (!list.isEmpty()) {
    // Remembered only after delivery: when sending fails, lastSent_ keeps the older status and the
    // next call still sees the difference.
    lastSent_.Decode(list);
    line += QStringLiteral(", MicData[true]");
  }
  g_LogWriter.writeLine(line, 1);
  return true;
}

// Each step is a message of its own and no result is checked, so the hand-back is tried even when
// the status or the capture notice failed.
void CameraUnitClient::requestReturn(bool captureSaved, bool connected) {
  sendMicroscopeStatus(connected);
  if (captureSaved) send(11, 0);
  send(2, 0);
}

void CameraUnitClient::notifyLanguage(const QString& language) {
  // The same numbers that LocalServer::HandleRequest() turns back into names; any other language
  // goes out as 1.
  const int data = language == QLatin1String("Japanese") ? 2 : language == QLatin1String("Chinese") ? 8 : 1;
  send(3, data);
}

void CameraUnitClient::resetAndNotifyRelease() {
  // A blank status has no lines while a built one has five, so the next sendMicroscopeStatus()
  // sends even if the microscope has not changed.
  lastSent_ = CameraUnitStatus();
  send(5, 1);
}

void CameraUnitClient::notifyConnected(bool connected) {
  sendMicroscopeStatus(connected);
  send(8, 3);
}

void CameraUnitClient::sendMicroscopeStatus(bool connected) {
  if (!connected) return;
  CameraUnitStatus now = buildStatusList();
  // A position below 1 is replaced by the last one sent, or by 1 if there is none: after a sent 3,
  // a reading of 0 is reported as 3 and does not count as a change.
  if (now.iNosepiecePosition < 1) now.iNosepiecePosition = lastSent_.iNosepiecePosition >= 1 ? lastSent_.iNosepiecePosition : 1;
  if (now.SameAs(lastSent_)) return;
  const QVariantList list = now.Encode();
  if (list.isEmpty()) return;
  send(7, 0, list);
}

void CameraUnitClient::notifyMode(bool& pending) {
  if (!pending) return;
  // Cleared before sending, so one command gives at most one notice, even if the position is below
  // 1 or the sending fails.
  pending = false;
  if (g_sData.iNosepiece >= 1) send(10, g_sData.iNosepiece);
}

CameraUnitStatus CameraUnitClient::buildStatusList() {
  CameraUnitStatus s;
  const QmcData& d = g_sData;
  const QmcMetaData& m = g_sMetaData;
  const int nose = d.iNosepiece;

  QString condenser, path;
  if (Present(ACC_CONDENSER)) condenser = QStringLiteral("CON:") + NameAt(kNameCondenser, d.iCondenser);
  if (Present(ACC_LIGHTPATH)) path = QStringLiteral("PATH:") + NameAt(kNameLightPath, d.iLightPath);
  s.StatusLines << Padded(condenser, 14) + QLatin1Char(' ') + Padded(path, 15);

  QString objective, dic;
  // For example series, then "40", then "x"; the text stays empty when the position has no table
  // entry.
  if (Present(ACC_NOSEPIECE) && nose > 0)
    if (const QmcObjective* o = ObjectiveAt(nose)) objective = o->sSeries + Number(o->dMagnification) + QLatin1Char('x');
  if (Present(ACC_DIC_PRISM)) {
    dic = QStringLiteral("DIC:");
    // Without a valid nosepiece position only the label "DIC:" is shown.
    if (nose > 0) dic += Word(d.iDICPrism, "OUT", "IN");
  }
  s.StatusLines << Padded(objective, 19) + QLatin1Char(' ') + Padded(dic, 7);

  QString turret;
  // The turret line needs both the turret and its shutter; with either one absent it is 20 spaces.
  if (Present(ACC_TURRET1) && Present(ACC_TURRET_SHUTTER1)) {
    turret = QStringLiteral("FL1:");
    if (d.iTurret1Pos > 0) turret += NameAt(kNameTurret1, d.iTurret1Pos) + QLatin1Char(' ');
    turret += Word(d.iTurret1Shutter, "CLOSED", "OPEN");
  }
  s.StatusLines << Padded(turret, 20);

  // Decides both the zoom text here and the zoom number below, so the two appear or stay out
  // together.
  const bool zoomShown = Present(ACC_OPTZOOM) && d.iZoom != 0;
  QString zoom, bertrand;
  if (zoomShown) zoom = QStringLiteral("INT.MAG:") + NameAt(kNameZoom, d.iZoom);
  if (Present(ACC_BERTRAND_LENS)) bertrand = QStringLiteral("BERTRAND:") + Word(d.iBertrandLens, "OUT", "IN");
  s.StatusLines << Padded(zoom, 12) + QLatin1Char(' ') + Padded(bertrand, 12);

  QString lamp, fibre;
  if (Present(ACC_DIA_LAMP)) {
    lamp = QStringLiteral("LAMP:") + Word(d.iDIALampSwitch, "OFF", "ON") + QLatin1Char(' ') + QString::number(d.iDIALampPos);
  }
  if (Present(ACC_FERVOLUX))
    fibre = QStringLiteral("FRVXL:") + GetNDFilterName(d) + QLatin1Char(',') + Word(d.iFervoluxShutter, "CLOSED", "OPEN");
  s.StatusLines << Padded(lamp, 12) + QLatin1Char(' ') + Padded(fibre, 17);

  const bool answered = (g_sDedicated.uiDedicatedUsageMask & QMC_DEDICATED_MASK_131C) != 0;
  // The nosepiece is active only in control mode 1. The 131C setting must also be 1, but it is
  // consulted only when its bit in the usage mask is set.
  s.iNosepieceActive = GetControlByAccessory(ACC_NOSEPIECE) == 1 && (!answered || g_sDedicated.iSet131C == 1) ? 1 : 0;
  // Both ends of the range count: 1 to 6 gives 6.
  s.iNosepieceCount = m.iPosRange[kRangeNosepiece][1] - m.iPosRange[kRangeNosepiece][0] + 1;
  s.iNosepiecePosition = nose;
  // Always six entries, whatever the count above says, because Encode() returns nothing for
  // another number.
  for (int i = 1; i <= 6; ++i) {
    const QmcObjective& o = m.sObjective[i - 1];
    s.ObjectiveMagnifications << o.dMagnification;
    s.ObjectiveTexts << Number(o.dMagnification) + QStringLiteral("x/") + Number(o.dNA) + QLatin1Char(' ') + o.sImmersion;
  }
  if (zoomShown) {
    QString name = NameAt(kNameZoom, d.iZoom);
    // A name such as "1.5x" becomes 1.5; a name that is no number after this gives 0.0.
    name.remove(QLatin1Char('x'));
    bool ok = false;
    const double z = name.toDouble(&ok);
    s.dZoom = ok ? z : 0.0;
  }
  return s;
}
