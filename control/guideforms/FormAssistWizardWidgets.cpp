// The wizard's widgets: one fixed set per screen kind, made once; every page
// rebuild moves, fills, shows and hides them.
#include <QScrollArea>

#include "AgUtilities.h"
#include "AppConfig.h"
#include "FilterGraph.h"
#include "FormAssistWizard.h"
#include "FormScale.h"
#include "LanguageTable.h"
#include "ProcessFlags.h"
#include "DesignCode.h"

namespace {

// Creates the child widgets of a guide wizard for a phone or a tablet layout and gives them their
// fixed looks, pictures and numbers. Labels and buttons go through Make into manage under a text
// name, and W finds them again by rebuilding that name from prefix and index. MakeButton also ties
// a click to one number handed to buttonClicked, which links a button to its action. Both layouts
// call one shared builder for the picture and progress row. Siblings made later lie above earlier
// ones in Qt, so creation order is also stacking order.
constexpr DesignCode kIconButton = 0x2010008000020001ULL;
constexpr DesignCode kTitleBarTextButton = 0x2010008000010001ULL;
constexpr DesignCode kPlainButton = 0x2010040000000001ULL;
constexpr DesignCode kConditionButton = 0x2010000000200002ULL;
constexpr DesignCode kBodyButton = 0x2010000000010002ULL;
constexpr DesignCode kChangeButton = 0x2014000000020002ULL;
constexpr DesignCode kEffectButton = 0x2012000000020002ULL;
constexpr DesignCode kProgressButton = 0x2010000000020002ULL;
constexpr DesignCode kCircleButton = 0x2010000000010020ULL;
constexpr DesignCode kProgressLabel = 0x1000020000000001ULL;
constexpr DesignCode kGroupBack = 0x1000000400000010ULL;
constexpr DesignCode kTabletGroupButton = 0x2040000400100040ULL;
constexpr DesignCode kPhoneGroupTop = 0x2040001000100040ULL;
constexpr DesignCode kPhoneGroupButton = 0x2040000800100040ULL;

const QColor kWhite(255, 255, 255);
const QColor kTitleText(0, 192, 255);
const QColor kHelpText(1, 122, 255);
const QColor kCustomFrame(0, 156, 244);


// The 32 x 32 icon square of a 48 x 48 title button, moved right by `dx`.
QRect IconSquare(int dx) {
  // Half the space left over is the margin on each side: where S(48) is 48 and S(32) is 32, `a` is
  // 8 and the square covers pixels 8 to 39. Only x takes `dx`; the height stays centred.
  const int a = (S(48) - S(32)) / 2;
  return QRect(a + dx, a, S(32), S(32));
}

void Font(DesignBase* w, int size, const QColor& colour = kWhite) {
  // Null is let through, so a call can be wrapped straight around Make or MakeButton without a
  // check in between.
  if (!w) return;
  w->fontPixelSize = size;
  w->textColor = colour;
}

}  // namespace

// The name is the only key: prefix and index must be the ones used when the widget was made, so
// renaming a widget in a builder means changing its lookups too.
DesignBase* FormAssistWizard::W(const char* prefix, int index) const {
  return manage.find(MakeIndexedName(QString::fromLatin1(prefix), index));
}

DesignBase* FormAssistWizard::Make(QWidget* parent, DesignCode code, const QString& name, QAbstractScrollArea* clip) {
  return manage.Create(parent, code, name, clip);
}

// The cast is unchecked, so `code` must be one for which manage creates a DesignButton; a label's
// code here would be undefined behaviour. The lambda keeps its own copy of `sends`, and with
// `this` as context the connection ends when the wizard is destroyed.
DesignButton* FormAssistWizard::MakeButton(QWidget* parent, DesignCode code, const QString& name, int sends,
                                           QAbstractScrollArea* clip) {
  auto* b = static_cast<DesignButton*>(Make(parent, code, name, clip));
  connect(b, &DesignButton::clicked, this, [this, sends] { buttonClicked(sends); });
  return b;
}

// The page picture, its badges and view buttons and the progress row: alike in both layouts.
void FormAssistWizard::BuildPictureAndProgressWidgets() {
  // Index and number run together: button 0 sends 2510, button 1 sends 2511. The other indexed
  // families follow the same pattern from their own base.
  for (int i = 0; i < 2; ++i)
    Font(MakeButton(this, kPlainButton, MakeIndexedName(QStringLiteral("ImageButton"), i), 2510 + i), 32);
  Make(this, kPictureLabel, QStringLiteral("FloatImageLabel"));
  if (DesignBase* badge = Make(this, kPlainLabel, QStringLiteral("AutoLabel"))) {
    Font(badge, 18);
    badge->insetBorderWidth = S(1);
  }
  Make(this, kPlainLabel, QStringLiteral("ExcramationLabel"))->SetImage(QStringLiteral("btn_error.png"));
  DesignButton* change = MakeButton(this, kChangeButton, QStringLiteral("ImageChangeButton"), 2515);
  change->SetImage(QStringLiteral("icon_viewchange.png"));
  change->firstHitOnly = true;
  DesignButton* effect = MakeButton(this, kEffectButton, QStringLiteral("LiveEffectButton"), 2517);
  effect->SetImage(QStringLiteral("overlay_64x64.png"));
  effect->firstHitOnly = true;
  for (int i = 0; i < 2; ++i)
    Font(MakeButton(this, kProgressButton, MakeIndexedName(QStringLiteral("ProgressButton"), i), 2400 + i), 14);
  for (int i = 0; i < 2; ++i)
    Font(MakeButton(this, kCircleButton, MakeIndexedName(QStringLiteral("CircleButton"), i), 2410 + i), 14);
  Font(Make(this, kProgressLabel, QStringLiteral("ProgressLabel")), 14);
}

void FormAssistWizard::BuildPhoneWidgets() {
  const QRect icon = IconSquare(0);
  Make(this, kTitleBar, QStringLiteral("TitleBar"));
  Font(Make(this, kPlainLabel, QStringLiteral("GroupNoLabel")), 14);
  if (DesignBase* title = Make(this, kPlainLabel, QStringLiteral("TitleLabel"))) {
    Font(title, 14);
    title->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
  }
  struct IconButton {
    const char* name;
    const char* image;
    int code;
  };
  // The first entry spells out its type because the element type of the list is deduced from it;
  // the entries in bare braces are then converted to it.
  for (const IconButton& b : {IconButton{"TopButton", "icon_to_top.png", 3000}, {"ListButton", "common_list.png", 3010},
                              {"MenuButton", "And_menu.png", 3011}}) {
    DesignButton* w = MakeButton(this, kIconButton, QString::fromLatin1(b.name), b.code);
    w->SetImage(QString::fromLatin1(b.image));
    w->imageRect = icon;
  }
  // Made only when the setting is on, and without a picture here. Code that places or looks up
  // this button must allow for its absence.
  if (g_appConfig.autoShotAssistGraph) MakeButton(this, kIconButton, QStringLiteral("AutoShotGraphButton"), 3007);
  for (const IconButton& b : {IconButton{"HomeButton", "common_HOME.png", 3001}, {"RestButton", "icon_rest.png", 3002}}) {
    DesignButton* w = MakeButton(this, kIconButton, QString::fromLatin1(b.name), b.code);
    w->SetImage(QString::fromLatin1(b.image));
    w->imageRect = icon;
  }
  for (int i = 0; i < 2; ++i)
    Font(MakeButton(this, kPlainButton, MakeIndexedName(QStringLiteral("HelpButton"), i), 2330 + i), 14, kHelpText);
  Make(this, kPlainLabel, QStringLiteral("ContentsBackLabel"));
  Make(this, kPlainLabel, QStringLiteral("GuideLabel"));
  // These eight send 2210 to 2217 and the next family starts at 2220, so the numbers leave room
  // for ten buttons; an eleventh would send the first DioramaButton's number.
  for (int i = 0; i < 8; ++i) {
    DesignBase* b = MakeButton(this, kConditionButton, MakeIndexedName(QStringLiteral("ConditionButton"), i), 2210 + i);
    Font(b, 12);
    b->smallFontPixelSize = 12;
  }
  for (int i = 0; i < 8; ++i)
    Font(MakeButton(this, kBodyButton, MakeIndexedName(QStringLiteral("DioramaButton"), i), 2220 + i), 18);
  for (int i = 0; i < 8; ++i)
    Font(MakeButton(this, kBodyButton, MakeIndexedName(QStringLiteral("BodyButton"), i), 2300 + i), 14);
  for (int i = 0; i < 2; ++i)
    Font(MakeButton(this, kBodyButton, MakeIndexedName(QStringLiteral("YesNoButton"), i), 2310 + i), 14);
  Font(MakeButton(this, kBodyButton, QStringLiteral("ExtendButton"), 2320), 16);
  BuildPictureAndProgressWidgets();
  Font(Make(this, kPlainLabel, QStringLiteral("GraphLabel")), 14);
  for (int i = 0; i < 3; ++i)
    Font(MakeButton(this, kBodyButton, MakeIndexedName(QStringLiteral("GraphButton"), i), 2500 + i), 12);
  // The graph is not entered in manage, so W cannot find it; it is reached through graph_. Its
  // parent deletes it. The explicit hide matters because Qt would otherwise show it together with
  // the wizard.
  graph_ = new FilterGraph(this);
  graph_->setObjectName(QStringLiteral("WizardGraph"));
  graph_->hide();
  DesignButton* ghost = MakeButton(this, kCoverButton, QStringLiteral("GhostButton"), 2600);
  Font(ghost, 80, QColor(255, 192, 192));
  ghost->firstHitOnly = true;
  Font(MakeButton(this, kPlainButton, QStringLiteral("LargeImageButton"), 2610), 24);

  groupScrollArea_ = new QScrollArea(this);
  groupScrollArea_->setObjectName(QStringLiteral("GroupScrollArea"));
  groupScrollArea_->setFrameShape(QFrame::NoFrame);
  groupScrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The content keeps the size it is given instead of following the viewport, so whoever lays out
  // the list must also size groupListContent_, or there is nothing to scroll.
  groupScrollArea_->setWidgetResizable(false);
  // The selector reaches two levels down: the first QWidget below the scroll area is its viewport,
  // the second is the content, so both get the same background as the area itself.
  groupScrollArea_->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: rgb(40, 40, 40); }"));
  // The wizard is only a temporary parent, until setWidget takes the content over below. The list
  // buttons are children of this widget and also get the scroll area as their clip.
  groupListContent_ = new QWidget(this);
  groupListContent_->setObjectName(QStringLiteral("GroupListContent"));
  DesignButton* top = MakeButton(groupListContent_, kPhoneGroupTop, QStringLiteral("GroupButton1"), 2200, groupScrollArea_);
  Font(top, 14);
  top->firstHitOnly = true;
  top->SetImage(QStringLiteral("icon_to_top.png"));
  top->imageRect = IconSquare(S(8));
  for (int i = 0; i < 8; ++i) {
    DesignButton* b =
        MakeButton(groupListContent_, kPhoneGroupButton, MakeIndexedName(QStringLiteral("GroupButton"), i + 1),
                   2201 + i, groupScrollArea_);
    Font(b, 14);
    b->firstHitOnly = true;
    b->group = 1;
  }
  // Moves the content under the viewport and gives the scroll area ownership of it. From here on
  // hiding the area hides the whole list, and the content must not be deleted separately.
  groupScrollArea_->setWidget(groupListContent_);
  groupScrollArea_->hide();

  // The menu last, so that an open menu lies over everything else.
  struct MenuItem {
    const char* name;
    const char* key;
    const char* image;
    int code;
    bool exists;
  };
  const bool debug = g_appConfig.langFullDebug;
  // Rest and Home send 3002 and 3001, the same numbers as the title bar buttons, so both ways end
  // in the same buttonClicked case. An entry whose `exists` is false gets no widget at all;
  // langFullDebug turns on both language entries whatever their own settings say.
  const MenuItem items[] = {
      {"MenuLangReloadButton", "ASS1018", "lang_reload.png", 3005, g_appConfig.langReloadButton || debug},
      {"MenuLangChangeButton", "ASS1019", "lang_change.png", 3006, g_appConfig.langChangeButton || debug},
      {"MenuCropButton", "ASS1003", "icon_camera-setting.png", 3004, true},
      {"MenuRestButton", "ASS1004", "icon_rest.png", 3002, true},
      {"MenuHomeButton", "ASS1005", "common_HOME.png", 3001, true},
  };
  for (const MenuItem& m : items) {
    if (!m.exists) continue;
    DesignButton* b = MakeButton(this, kPlainButton, QString::fromLatin1(m.name), m.code);
    b->setText(AssistText(m.key));
    b->SetImage(QString::fromLatin1(m.image));
    // Where S(48), S(32) and S(16) are 48, 32 and 16, the icon starts at x = 8 + 16 = 24 and y =
    // 8.
    b->imageRect = IconSquare(S(16));
    b->firstHitOnly = true;
    b->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    Font(b, 14);
    b->backColor = QColor(48, 48, 48);
    b->borderColor = QColor(0, 0, 0);
    b->borderWidth = 1;
  }
}

// Puts every widget directly on the wizard. Unlike the phone builder it sets neither
// groupScrollArea_ nor groupListContent_, so code serving both layouts must not count on them.
void FormAssistWizard::BuildTabletWidgets() {
  const QRect icon = IconSquare(0);
  Make(this, kTitleBar, QStringLiteral("TitleBar"));
  if (DesignBase* title = Make(this, kPlainLabel, QStringLiteral("TitleLabel"))) {
    Font(title, 21);
    title->textFlags = Qt::AlignLeft | Qt::AlignVCenter;
  }
  if (DesignBase* condition = Make(this, kPlainLabel, QStringLiteral("ConditionLabel"))) {
    Font(condition, 14);
    condition->textFlags = Qt::AlignRight | Qt::AlignVCenter;
  }
  const bool debug = g_appConfig.langFullDebug;
  struct IconButton {
    const char* name;
    const char* image;
    int code;
    bool exists;
  };
  const IconButton buttons[] = {
      {"TopButton", "icon_to_top.png", 3000, true},
      {"HomeButton", "common_HOME.png", 3001, true},
      {"RestButton", "icon_rest.png", 3002, true},
      {"CameraButton", "camera.png", 3003, g_appConfig.testDialogCamera},
      {"CropButton", "icon_camera-setting.png", 3004, true},
      {"LangReloadButton", "lang_reload.png", 3005, g_appConfig.langReloadButton || debug},
      {"LangChangeButton", "lang_change.png", 3006, g_appConfig.langChangeButton || debug},
      {"AutoShotGraphButton", nullptr, 3007, g_appConfig.autoShotAssistGraph},
  };
  for (const IconButton& b : buttons) {
    if (!b.exists) continue;
    DesignButton* w = MakeButton(this, kIconButton, QString::fromLatin1(b.name), b.code);
    // AutoShotGraphButton has a null image in the table; the test keeps it from asking for a
    // picture with an empty name.
    if (b.image) w->SetImage(QString::fromLatin1(b.image));
    w->imageRect = icon;
  }
  // As with the phone's icon list, the first tuple fixes the element type, here two C strings and
  // an int, for the entry in bare braces.
  for (const auto& [name, key, code] : {std::tuple{"SaveButton", "ASS1006", 3008}, {"PageButton", "ASS1007", 3009}}) {
    DesignButton* b = MakeButton(this, kTitleBarTextButton, QString::fromLatin1(name), code);
    b->setText(AssistText(key));
    Font(b, 18, kTitleText);
  }
  Make(this, kPlainLabel, QStringLiteral("ContentsBackLabel"));
  Font(Make(this, kPlainLabel, QStringLiteral("GuideLabel")), 18);
  for (int i = 0; i < 2; ++i) Font(Make(this, kPlainLabel, MakeIndexedName(QStringLiteral("DioramaLabel"), i)), 36);
  if (DesignButton* custom = MakeButton(this, kPlainButton, QStringLiteral("CustomGuideButton"), 2520)) {
    Font(custom, 18);
    custom->borderWidth = S(2);
    custom->borderColor = kCustomFrame;
  }
  for (int i = 0; i < 8; ++i) {
    DesignBase* b = MakeButton(this, kConditionButton, MakeIndexedName(QStringLiteral("ConditionButton"), i), 2210 + i);
    Font(b, 16);
    b->smallFontPixelSize = 16;
  }
  for (int i = 0; i < 8; ++i)
    Font(MakeButton(this, kBodyButton, MakeIndexedName(QStringLiteral("DioramaButton"), i), 2220 + i), 18);
  for (int i = 0; i < 8; ++i)
    Font(MakeButton(this, kBodyButton, MakeIndexedName(QStringLiteral("BodyButton"), i), 2300 + i), 14);
  for (int i = 0; i < 2; ++i)
    Font(MakeButton(this, kBodyButton, MakeIndexedName(QStringLiteral("YesNoButton"), i), 2310 + i), 14);
  Font(MakeButton(this, kBodyButton, QStringLiteral("ExtendButton"), 2320), 16);
  for (int i = 0; i < 2; ++i)
    Font(MakeButton(this, kPlainButton, MakeIndexedName(QStringLiteral("HelpButton"), i), 2330 + i), 14, kHelpText);
  BuildPictureAndProgressWidgets();
  // Made before the group buttons so that this background lies under them.
  Make(this, kGroupBack, QStringLiteral("GroupLabel"));
  // The eight buttons send 2200 to 2207. The phone layout uses 2200 to 2208, because its separate
  // top button takes 2200 and its eight list buttons start at 2201.
  for (int i = 0; i < 8; ++i) {
    DesignButton* b = MakeButton(this, kTabletGroupButton, MakeIndexedName(QStringLiteral("GroupButton"), i), 2200 + i);
    Font(b, 21);
    b->group = 1;
  }
  Font(Make(this, kPlainLabel, QStringLiteral("GraphLabel")), 14);
  for (int i = 0; i < 3; ++i)
    Font(MakeButton(this, kBodyButton, MakeIndexedName(QStringLiteral("GraphButton"), i), 2500 + i), 16);
  graph_ = new FilterGraph(this);
  graph_->setObjectName(QStringLiteral("WizardGraph"));
  graph_->hide();
  // Made after the graph and the page widgets, so it covers them when shown; LargeImageButton,
  // made next, lies above it in turn.
  DesignButton* ghost = MakeButton(this, kCoverButton, QStringLiteral("GhostButton"), 2600);
  Font(ghost, 80, QColor(255, 192, 192));
  ghost->firstHitOnly = true;
  Font(MakeButton(this, kPlainButton, QStringLiteral("LargeImageButton"), 2610), 36);
  // The page operations last, so that the open list lies over the cover.
  static const char* const kPageKeys[] = {"ASS2000", "ASS2001", "ASS2002", "ASS2003", "ASS2004"};
  // Names count from 1 but the key table from 0: i = 0 gives index 1, text ASS2000 and number
  // 2621, and i = 4 gives index 5, ASS2004 and 2625. A further button needs a further key.
  for (int i = 0; i < 5; ++i) {
    DesignButton* b = MakeButton(this, kPlainButton, MakeIndexedName(QStringLiteral("CustomPageButton"), i + 1), 2621 + i);
    b->setText(AssistText(kPageKeys[i]));
    Font(b, 24, kTitleText);
    b->backColor = QColor(0, 56, 144);
    b->borderWidth = 2;
    b->borderColor = kCustomFrame;
    b->firstHitOnly = true;
  }
}
