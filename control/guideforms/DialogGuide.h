#pragma once
// The guide step dialog of a custom guide: a step either shows the user a
// message ("Text") or waits for a condition of the body that the step engine
// checks ("Sensor"), chosen in three steps (accessory, rule, detail), each a
// button that opens a list. The wizard fills it with a copy of its page
// before each opening and takes the edited page and the detail's value text
// back after OK.
#include <QList>
#include <QPointer>
#include <QRect>

#include <QPlainTextEdit>

#include "DialogBase.h"
#include "DialogList.h"
#include "FrameView.h"
#include "ScenarioSet.h"


class DialogGuide : public DialogBase {
  Q_OBJECT
 public:
  enum Step : int { kNoStep = 0, kAccessoryStep = 10, kRuleStep = 11, kDetailStep = 12 };

  explicit DialogGuide(QWidget* parent = nullptr);

  // Both views reset, the condition text emptied.
  void ResetViews();
  void Layout(int code) override;

  FrameView editedView;
  FrameView referenceView;
  QString conditionText;
  int textLimit = 1024;
  int textSize = 24;

  int Mode() const { return mode_; }
  int OpenStep() const { return openStep_; }
  const QList<ConditionAccessoryText>& Conditions() const { return conditions_; }
  QPlainTextEdit* TextEdit() const { return edit_; }
  DialogList* List() const { return list_; }

 public slots:
  void buttonClicked(int code);
  void edtMultiChanged();
  void listDialogClicked(int index);

 private:
  void ShowMode();
  void ShowSensorSteps();
  void OpenStepList();
  void UpdateGhostButton();
  // The entries the three indices name; null where an index lies outside its list.
  const ConditionAccessoryText* Accessory() const;
  const ConditionRuleText* Rule() const;
  const ConditionChoice* Detail() const;

  QList<ConditionAccessoryText> conditions_;
  QRect leftColumn_, rightArea_, innerArea_;
  QPointer<QPlainTextEdit> edit_;
  QPointer<DialogList> list_;
  int mode_ = 0;
  int openStep_ = kNoStep;
};
