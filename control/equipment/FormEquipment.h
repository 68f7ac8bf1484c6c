#pragma once
// The equipment editor (form 5000): the user records which part sits in each
// slot of the body by tapping a picture of it (tablet) or a list of every
// slot (phone), chooses the part in a popup, and sends the result to the body.
// The file of the body model describes what is shown; the rules and the send
// plan live in EquipmentChecks; this widget lays out, takes taps and forwards.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "DesignWidgets.h"
#include "EquipmentDescription.h"
#include "QmcDedicated.h"
#include "SendOutcome.h"

class QScrollArea;
class DialogList;
class InertiaScroll;

class FormEquipment : public QWidget {
  Q_OBJECT
 public:
  explicit FormEquipment(QWidget* parent = nullptr);
  ~FormEquipment() override;

  // Entry: the working copy from the settings form, the file read anew.
  void Refresh();
  void Relayout();
  // Received dedicated data with part codes: reload when a code changed.
  void OnDedicatedDataChanged();
  void HidePopup();

  // The folder the description files are read from (the data folder unless set).
  void SetDescriptionFolder(const QString& folder) { folder_ = folder; }

  // For the rules, the layouts and tests.
  EquipmentDescription& Description() { return description_; }
  const QmcDedicated& WorkingCopy() const { return dedicated_; }
  DesignManage& Design() { return design_; }
  DialogList* Popup() const { return popup_; }
  bool Modified() const { return modified_; }
  int OpenArea() const { return area_; }
  int SelectedPart() const { return part_; }
  const QStringList& Messages() const { return messages_; }
  bool Phone() const;
  EquipmentPart* GetSelectedPart();
  bool IsAreaMirrored() const;
  QString DisplayPartName(const QString& name, bool force) const;
  bool PartCodesDiffer(const QmcDedicated& record) const;
  // Sends the choices; how the Send ended, as the link decides it (answered
  // also where nothing is sent, a body simulated in the program). Only what
  // is answered changes the program's record of the body; choices not sent
  // or lost stay for the next Send.
  SendEnd SendToMic();

 public slots:
  void buttonClicked(int code);
  void popupButtonClicked(int index);
  void scrollInertia(int frame);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // A widget name with its number: "PartsButton" and 3 give "PartsButton3".
  static QString Indexed(const char* name, int n);
  void CreateTitleBar();
  void CreatePhoneWidgets();
  void CreateTabletWidgets();
  void LayoutTitleBar();
  void LayoutPhone();
  void LayoutTablet();
  int BuildTabList();
  void OpenPartPopup();
  int BuildPopupItems();
  void ClearPartButtonLooks();
  void Send();
  bool CheckArea(int area);
  // A choice changed: a rule message shown for the old choices is checked again.
  void ChoiceChanged();
  bool StageUp() const;
  QString T(const char* key) const;
  QScrollArea* List() const;
  // The area of kind `area_` in view `view_`; null when none.
  EquipmentArea* CurrentArea();
  QString PictureFor(const QString& name) const;

  DesignManage design_;
  QScrollArea* tabScroll_ = nullptr;
  QWidget* tabContent_ = nullptr;
  QScrollArea* partScroll_ = nullptr;
  QWidget* partContent_ = nullptr;
  bool dragging_ = false;
  int scrollStart_ = 0;
  QPoint pressPoint_;
  bool moved_ = false;
  bool offerNotRegistered_ = false;
  EquipmentDescription description_;
  QmcDedicated dedicated_;
  bool modified_ = false;
  int view_ = -1;
  int area_ = -1;
  int part_ = -1;
  QStringList tabTexts_;
  QList<QRect> tabRects_;
  DialogList* popup_ = nullptr;
  bool popupOpen_ = false;
  QStringList popupTexts_;
  QList<QVariant> popupValues_;
  QRect contentRect_;
  QStringList messages_;
  int messagesArea_ = -1;  // the area the messages were found for (-1 all)
  InertiaScroll* inertia_ = nullptr;
  QString folder_;
  // The choices of a Send lost with the body, shown again on the next entry.
  bool unsent_ = false;
  QmcDedicated unsentCopy_;
};
