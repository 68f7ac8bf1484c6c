#pragma once
// The guide wizard (form 3000): the chosen guide page by page. Every tap is a
// code (buttonClicked); guide codes go to the step engine, whose settings the
// wizard sends to the body, then it waits for the answer and for the body to
// settle and checks the guide again against the body's new state. A page
// shows its message, pictures or the live camera image with its guide mark,
// choice buttons (as a grid or over a picture), answer, navigation, help and
// group buttons, and on dye pages the spectrum graph. In custom-guide mode the
// pages are edited, and AutoShot walks every page into picture files.
//
// The widgets are made once (FormAssistWizardWidgets.cpp), every page rebuild
// lays them out again (FormAssistWizardLayout.cpp, FormAssistWizardPictures.cpp),
// the codes and popup results are in FormAssistWizardCodes.cpp, the six child
// dialogs in FormAssistWizardDialogs.cpp and the live image and AutoShot in
// FormAssistWizardLive.cpp.
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <array>
#include <memory>

#include "DesignWidgets.h"
#include "DyeFiles.h"
#include "FrameView.h"
#include "WizardTimers.h"

class BodySend;
class DialogBase;
class DialogCamera;
class DialogCrop;
class DialogEdit;
class DialogGuide;
class DialogImage;
class DialogList;
class FilterGraph;
class QScrollArea;

// One image area of a page.
struct GuideImageSlot {
  // 1 live image, 2 live placeholder, 3 picture, 4 picture with a stand
  // highlight, 5 sub picture, 6 empty area of a custom guide; 0 unused.
  int kind = 0;
  QString picture;
  int standArea = 0;
  QString standPicture;
  QRect highlight;  // hundredths of the stand picture
};

class FormAssistWizard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFormId = 3000;
  enum WaitState : int { kWaitIdle = 0, kWaitAnswer = 1, kWaitSettle = 2 };
  enum AutoShotState : int { kAutoShotOff = 0, kAutoShotGuide = 1, kAutoShotGraph = 2 };

  // `timers` null: the form's own Qt timers and clock.
  explicit FormAssistWizard(QWidget* parent = nullptr, std::unique_ptr<WizardTimers> timers = nullptr);
  ~FormAssistWizard() override;

  // ---- the step cycle ----
  void start(bool reset);
  // -2 or less: rebuild only; -1: the current page again through the engine;
  // 0 or more: a step with that code.
  void Refresh(int code);
  bool Step(int code);
  void onCommandCompleted();
  // A step's settings went unanswered (lost with the link, or not sent):
  // they will not be answered, and no later queue's end is taken for that answer.
  void onSendLost();
  // Follows the step just sent: one not sent or lost ends the wait for its answer.
  void FollowAnswerAwaited(BodySend send);
  void onMicDataChanged();
  void Leave(int formId, int fromForm);
  // The save question of unsaved custom-guide edits; false: stay.
  bool AskSaveCustomData();

  // ---- live image ----
  QSize LiveImageSize() const { return liveImageSize_; }
  int CurrentLiveEffect(bool applySetting) const;
  bool IsBertrandView() const;
  bool IsKohlerGuide() const;
  void ShowImage(const QPixmap& pixmap, int effect, bool bertrand);
  QString LiveInfoText(bool withSizes) const;
  void StandPicture(int area, GuideImageSlot& slot) const;
  static void SetProgressIndicator(DesignBase* widget, const QString& text, int count, int index, bool flag,
                                   bool repaint);

  // ---- popups ----
  void HidePopups();
  void checkBertrandLens();
  void refreshCropDialog();

  // ---- state for the main window and tests ----
  int WaitStateValue() const { return waitState_; }
  int AutoShotStateValue() const { return autoShotState_; }
  QSize OutputSize() const { return outputSize_; }
  const std::array<GuideImageSlot, 2>& ImageSlots() const { return imageSlots_; }
  DesignManage& Manage() { return manage; }
  FilterGraph* Graph() const { return graph_; }
  QScrollArea* GroupScrollArea() const { return groupScrollArea_; }
  DialogGuide* GuideStepDialog() const { return guideDialog_; }
  DialogEdit* MessageEditor() const { return messageEditor_; }
  DialogList* DyeListDialog() const { return dyeList_; }
  DialogImage* PictureDialog() const { return imageDialog_; }
  DialogBase* CameraDialog() const;
  DialogBase* CropDialog() const;
  const QStringList& DyeChoices(int level) const { return dyeLists_[std::clamp(level, 0, 2)]; }
  const QList<GraphComboEntry>& DyeEntries() const { return dyeEntries_; }
  bool Phone() const;
  WizardTimers& Timers() { return *timers_; }

 signals:
  // Every code as it arrives, before it acts.
  void codeReceived(int code);

 public slots:
  void buttonClicked(int code);
  void popupButtonClicked(int index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // The wizard's lines of the program log.
  static void Log(const QString& text, int level);
  // Widgets (FormAssistWizardWidgets.cpp).
  void BuildPhoneWidgets();
  void BuildPictureAndProgressWidgets();
  void BuildTabletWidgets();
  DesignBase* Make(QWidget* parent, DesignCode code, const QString& name, QAbstractScrollArea* clip = nullptr);
  DesignButton* MakeButton(QWidget* parent, DesignCode code, const QString& name, int sends,
                           QAbstractScrollArea* clip = nullptr);
  DesignBase* W(const QString& name) const { return manage.find(name); }
  DesignBase* W(const char* prefix, int index) const;
  void MakeChildDialogs();
  void MakeCameraDialogs();

  // The page rebuild (the tail of Refresh).
  void Rebuild(bool step, int code);
  void OnTimer();

  // Layouts (FormAssistWizardLayout.cpp).
  void LayoutPhonePage();
  void LayoutTabletPage();
  bool HasAnswerRow() const;
  void LayoutAnswerRow(const QRect& row, int gap);
  bool ExtendEnabled() const;
  void HideNavigation();
  DesignBase* PlaceNavigation(int slot, const QRect& at);
  void SetProgressColours(DesignBase* label) const;
  void LayoutGroupList();
  void LayoutMenu();
  void LayoutImageArea(const QRect& area);
  QRect LayoutGraphArea(const QRect& area);
  void UpdatePageCover();
  void LayoutLargeImage();

  // Choice buttons and pictures (FormAssistWizardPictures.cpp).
  void LayoutChoiceGrid(const QRect& area);
  void LayoutDiorama(const QRect& area);
  void LayoutBranchPictures(const QRect& area);
  void LayoutStandPicture(const QRect& area);
  // The choices of a picture page whose picture did not load.
  void LayoutChoicesWithoutPicture(const QRect& area, const QString& picture);
  void LayoutCustomPageList();
  void ShowChoiceButton(DesignBase* widget, const ButtonSlot& slot, bool allTexts);
  QColor LineColour(bool diorama) const;
  QColor DotColour() const;

  // Codes (FormAssistWizardCodes.cpp).
  void GuideCode(int code);
  void Break();
  void EditorCode(int code);

  // Child dialogs (FormAssistWizardDialogs.cpp).
  void OpenCameraDialog();
  void OpenCropDialog();
  void OpenMessageEditor();
  void OpenGuideStepDialog();
  void OpenImageDialog();
  void OpenDyeList();
  void RebuildDyeLists(int level);
  void CameraDialogResult(int index);
  void CropDialogResult(int index);
  void MessageEditorResult(int index);
  void GuideStepResult(int index);
  void ImageDialogResult(int index);
  void DyeListResult(int index);
  void HideCameraDialog();
  // A frame for the open camera or crop dialog.
  void ShowDialogImage(const QPixmap& pixmap);
  bool HideCropDialog();

  // AutoShot (FormAssistWizardLive.cpp).
  void PrepareAutoShotFolder(bool graph);
  void AutoShotGuideStep();
  void AutoShotGraphStep();
  void ToggleAutoShotGraph();

  DesignManage manage;
  std::unique_ptr<WizardTimers> timers_;
  FilterGraph* graph_ = nullptr;
  QScrollArea* groupScrollArea_ = nullptr;
  QWidget* groupListContent_ = nullptr;

  QList<GraphComboEntry> dyeEntries_;
  QStringList dyeLists_[3];
  int largeImageIndex_ = -1;
  bool groupListOpen_ = false;
  bool pageListOpen_ = false;
  bool menuOpen_ = false;
  DialogGuide* guideDialog_ = nullptr;
  DialogEdit* messageEditor_ = nullptr;
  int editorShown_ = 0;
  DialogImage* imageDialog_ = nullptr;
  int imageSlotEdited_ = -1;
  DialogList* dyeList_ = nullptr;
  int dyeListShown_ = -1;
  DialogCamera* cameraDialog_ = nullptr;
  bool cameraDialogShown_ = false;
  DialogCrop* cropDialog_ = nullptr;
  bool cropDialogShown_ = false;
  int waitState_ = kWaitIdle;
  // Steps sent and not ended yet (FollowAnswerAwaited): one that waits its
  // turn behind the body's work keeps the page waiting past the answer's
  // timeout, so that the page does not offer again what already waits.
  int stepsUnderWay_ = 0;
  // The break's notice is up: the body's reports do not step the guide.
  bool breakShown_ = false;
  qint64 sendTime_ = 0;
  int autoShotState_ = kAutoShotOff;
  int graphShotIndex_ = 0;
  int autoShotSteps_ = 0;
  static constexpr int kAutoShotStepLimit = 5000;
  GraphDyeInfo savedDyeInfo_;
  QString guideShotFolder_;
  QString graphShotFolder_;
  QSize liveImageSize_{1280, 960};
  QSize outputSize_{1280, 960};
  bool firstStepPending_ = false;
  bool overlayUpdatePending_ = false;
  bool autoStoppedLive_ = false;
  std::array<GuideImageSlot, 2> imageSlots_{};
  // Where the image area put its badge and corner buttons (x 0: nowhere).
  QPoint badgeAt_, changeAt_, effectAt_;
  bool phone_ = false;
};
