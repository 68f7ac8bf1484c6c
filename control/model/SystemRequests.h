#pragma once
// Body-wide setting requests, the availability of a programmable function,
// unit conversions, display texts, usage-bit accessors, a few setters and the
// parsers of filter band texts ("EX330-380:DM400:EM420").
#include <QString>
#include <QStringList>
#include <cstdint>

#include "MicSendService.h"
#include "QmcData.h"
#include "QmcMetaData.h"
#include "QmcModeData.h"

// The body's access password (item 98): "1000,98,<text>,0", "1800,98" and
// "0104,3" go to the body, and the program's record (g_sDedicated) takes the
// text once the body has answered them all. Offline or on the manual body
// nothing is sent: the record takes it at once, and the send ends answered.
// A text that cannot travel as one command field (a comma, a control
// character, more than 8 characters, anything but printable ASCII) is
// refused before anything goes, with a log line that never shows the text.
BodySend SendSystemNameOrPassword(const QString& password);
// The check alone.
bool IsValidBodyPassword(const QString& password);
// Whether an entered password is the stored one, compared over the whole
// length whatever the first difference, so that the time taken tells nothing.
bool PasswordMatches(const QString& entered, const QString& stored);

// The assist camera's MAC text: while a body is driven and the text is not
// "simulator", registered with the body ("5028,...", "5828", "0104,14"), and
// the program's record (g_sDedicated) takes it once the body has answered it
// whole; what the body did not take leaves the record as the body holds it.
// Otherwise nothing is sent: the record takes it at once (answered).
BodySend SetAssistCameraMACAddress(const QString& mac);
// The simulated assist camera is the program's choice alone, never the body's:
// letting it go forgets it here and leaves the body's camera address as it is.
void ForgetSimulatedAssistCamera();

// 1 when programmable function n can be offered on this body, else 0.
int IsRemoteFunctionAvailable(int n);

double FromTenths(int value);
int ToTenths(double value);
double FromHundredths(int value);
int ToHundredths(double value);
QString FormatDouble2(double value, bool withUnit);

QString GetEpiLedIntensityText(const QmcData& record, int step = -1);
QString GetNDFilterName(const QmcData& record, int position = -1);
QString GetPortSideText(int side);
QString FormatWavelength(int wavelength);
// The entry's name when it requests a unit, else "(Unset)".
QString GetTextOrUnset(const QmcModeEntry& entry);
bool IsZoom2x(const QmcMetaData& record);
// "-----", then the objective's DIC prisms in display form.
QStringList BuildItemList(const QmcObjective& objective);

void SetObjectiveDICType(QmcObjective& objective, int kind);
void SetObjectiveDICType2(QmcObjective& objective, int kind);
void SetObjectivePrismCode(QmcObjective& objective, const QString& text);
void SetObjectivePrismCode2(QmcObjective& objective, const QString& text);
void SetFilterTexts(QmcPositionName& entry, const QString& ex, const QString& dm, const QString& em);
void SetZoomNames(QmcMetaData& record, int which);

// "EX330-380" -> 330, 380; "EX365/10" -> 360, 370; "DM400" -> 400 (upper
// unchanged); an empty rest writes nothing.
void ParseBand(const QString& text, double& lower, double& upper);
// The integer form: "EM535/25" -> 523, 548; a single value sets upper -1.
void ParseBandInt(const QString& text, int& lower, int& upper);
bool ParseTurretLongName(const QString& description, double& exLower, double& exUpper, double& dmLower,
                         double& dmUpper, double& emLower, double& emUpper);
