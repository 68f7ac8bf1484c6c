#pragma once
// Entry and exit of the control program: start modes, screen metrics, the style
// sheet, version texts and the process-wide flags the other parts read.
#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "AppVersion.h"
#include "ProcessFlags.h"

struct QmcDedicated;

class QWidget;
class MainWindow;
class WidgetMicroscopeBase;

extern MainWindow* g_pMainWindow;
// The two links and the one in use; created at start-up, deleted at shutdown.
extern WidgetMicroscopeBase* g_pMicEthernet;
extern WidgetMicroscopeBase* g_pMicUSB;
extern WidgetMicroscopeBase* g_pMicActive;

// Start-up steps of the links: both created with their protocol objects read
// from the metadata master file, the global records seeded from the network
// link, the saved records read over them and pushed back into both links.
void CreateLinks(const QString& micDataIni);
void SeedRecordsFromLinks(const QString& iniPath, const QString& assistCameraMac);
void DeleteLinks();

// What the command line asks for.
struct CommandLine {
  int32_t execType = kExecDefault;
  bool hide = false;
  int language = -1;         // 0 "/ENG" .. 7 "/CHI", -1 none
  QString assistCameraMac;   // set only when exactly 17 characters followed "/AssistCamera"
  QStringList notes;         // refusals worth a log line
};
CommandLine ParseCommandLine(const QStringList& arguments);
// Interface and guide language names of a language switch number.
QString LanguageNameOfSwitch(int number);

// Keys held at start; the system query is replaceable for tests.
struct HeldKeys {
  bool leftShift = false;
  bool rightShift = false;
  bool leftCtrl = false;
  bool rightCtrl = false;
};
void SetHeldKeysQuery(std::function<HeldKeys()> query);

// Gives the lower libraries what they read of the higher ones: the language
// table to the settings file and the accessory names, the state model's body
// to the pad layouts.
void ConnectProgramLayers();

int ApplicationInit(int argc, char** argv);
// The record's part codes as the body in use keeps them in its registers;
// left as they are on a body the program sends no equipment to.
void PartCodesAsTheBodyHolds(QmcDedicated& record);
int ApplicationShutdown();
void InitScreenMetrics();
DesignMetrics InitDesignMetrics(int screenType);
void UpdateRemoconButtonRows(int height);
QString LoadStyleSheet();
// The placeholders of the style sheet replaced for a scale and screen type.
QString ExpandStyleSheet(const QString& text, float scale, int screenType);
void SetScaledPixelSize(QFont& font, int size);
uint64_t DefaultSimAccessoryMask(int bodyModel);

// Path of the "MicData.ini" copy made at start-up.
QString MicDataIniPath();
