#pragma once
// The assist guide form (form 2000): every observation of the user scenario
// file as a picture button with its name, in a method section and an
// adjustment section, greyed where the mounted equipment cannot serve the
// method; a tap starts that guide in the guide wizard. The title bar goes
// home, filters the shown observations, saves and loads guide setting files,
// switches the custom-guide mode and deletes user observations (the popups
// live in FormAssistGuideFiles.cpp).
#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

#include "DesignWidgets.h"
#include "ScenarioSet.h"

class DialogBase;
class DialogEdit;
class DialogList;
class InertiaScroll;
class QScrollArea;

// One scenario slot as the form shows it: the entry's number (-1 empty),
// key, display text (`Spare`; replaces the name when not empty), name id,
// whether its ShowWindow is 1 and whether the slot holds an entry.
using GuideSlot = ObservationListEntry;

class FormAssistGuide : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFormId = 2000;

  // Popup states of the form.
  enum PopupState : int {
    kPopupNone = 0,
    kPopupFileMenu = 1,
    kPopupSave = 2,
    kPopupLoad = 3,
    kPopupDeleteFiles = 4,
    kPopupDisplay = 5,
    kPopupDeleteObservations = 6,
    kPopupObservationEditor = 7,
  };

  explicit FormAssistGuide(QWidget* parent = nullptr);
  ~FormAssistGuide() override;

  // Each entry to the form: the step engines take the equipment, then the
  // form is rebuilt.
  void activate();
  // After a connection, metadata, a guide-relevant data change or new part codes.
  void refresh();
  // Rebuilds the whole form for its size and the scenario set.
  void updateView();
  // Hides every popup and the cover (link loss, the main window's close request).
  void closePopups();
  // The badges of the unavailable methods go until the next rebuild.
  void hideErrorMessage() { buttonClicked(2001); }

  // What the form does to open the guide wizard for the chosen guide; the
  // main window installs its switch to form 3000. Without one the form asks
  // the main window's services to switch.
  void SetWizardStarter(std::function<void()> starter) { wizardStarter_ = std::move(starter); }
  // The custom observation editor and how it is made ready before it opens
  // (selection reset, its list read again). Without one, choosing an
  // observation in custom-guide mode goes on as if the editor was confirmed.
  void SetObservationEditor(DialogBase* editor, std::function<void(DialogBase*)> prepare);

  // The displayed text of a slot: its display text, else its name in the guide language.
  QString SlotText(int slot) const;
  const std::array<GuideSlot, ScenarioSet::kSlots>& Slots() const { return slots_; }
  int CurrentPopupState() const { return popupState_; }
  DesignManage& Manage() { return manage; }
  QScrollArea* ScrollArea() const { return scroll_; }
  QWidget* Content() const { return content_; }
  DialogEdit* TextEntry() const { return edit_; }
  DialogList* ListA() const { return listA_; }
  DialogList* ListB() const { return listB_; }
  const QStringList& FilePaths() const { return filePaths_; }
  InertiaScroll* Scroller() const { return inertia_; }

 public slots:
  void buttonClicked(int code);
  void popupButtonClicked(int index);
  void scrollInertia(int frame);

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  bool Phone() const;
  void ReadSlots();
  void LayOutTitleBar();
  void LayOutGrid();
  bool SlotDisplayed(int slot) const;
  bool SlotAvailable(int slot, QString* reason) const;
  void ChooseSlot(int slot);
  void StartGuide();
  void StartAutoShot();
  void OpenWizard();
  int AddUserObservation(int slot);
  void Message(const QString& key) const;
  void MessageText(const QString& text) const;
  // Tells the user what the last reload of the guides found wrong (faults
  // told before only `again`, after a load the user asked for).
  void TellLoadReport(bool again = false);

  // Guide setting files and the display and delete popups.
  void SetGhost(bool on);
  void PreparePopup(DialogBase* popup, const QString& titleKey, const QStringList& buttons, const QColor& back,
                    bool shaded);
  void ShowPopup(DialogBase* popup, int state, int layoutMode);
  void OpenFileMenu();
  void OpenSave();
  void OpenLoadList();
  void OpenDeleteFileList();
  void OpenDisplayList();
  void OpenDeleteObservationList();
  void OpenObservationEditor();
  bool ReadFileRows();
  void AskRestore();
  void SaveSettingFile();
  void LoadSettingFile();
  void DeleteSettingFiles();
  void ApplyDisplayList();
  void DeleteObservations();
  void ObservationEditorClosed(int index);

  DesignManage manage;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  bool dragging_ = false;
  int scrollStart_ = 0;
  QPoint pressPos_;
  bool moved_ = false;
  DialogEdit* edit_ = nullptr;
  DialogList* listA_ = nullptr;
  DialogList* listB_ = nullptr;
  DialogBase* editor_ = nullptr;
  std::function<void(DialogBase*)> prepareEditor_;
  QStringList filePaths_;
  QStringList fileComments_;
  std::array<GuideSlot, ScenarioSet::kSlots> slots_{};
  int popupState_ = kPopupNone;
  InertiaScroll* inertia_ = nullptr;
  std::function<void()> wizardStarter_;
};
