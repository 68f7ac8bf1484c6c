#pragma once
// The main window's shared popups (the list dialog 110, the text entry 111
// ...) as the libraries below the shell see them. The main window implements
// this and installs itself; tests install a fake that owns its own popups.
#include "DialogEdit.h"
#include "DialogList.h"

class DialogBase;

// The item codes of the shared popups.
inline constexpr int kCropPopup = 106;           // the assist camera's region of interest
inline constexpr int kListPopup = 110;           // the list dialog
inline constexpr int kEditPopup = 111;           // the text entry
inline constexpr int kObjectiveListPopup = 112;  // the objective list
inline constexpr int kPrgFuncListPopup = 113;    // the program-function list

class SharedPopupHost {
 public:
  virtual ~SharedPopupHost() = default;
  // The shared popup of an item code, untouched; null for a code it does not own.
  virtual DialogBase* GetSubDialog(int code) const = 0;
  // The same popup made ready for a new user: the earlier users' connections
  // dropped and its texts, rows and validator emptied; null when none.
  virtual DialogBase* PrepareSubDialog(int code) = 0;
};

// Not owned; nullptr (the default) means no shared popups.
void SetSharedPopupHost(SharedPopupHost* host);
SharedPopupHost* GetSharedPopupHost();

// What PrepareSubDialog does to the shared list (110) and text entry (111),
// for every host to apply alike. Null is ignored.
void ResetSharedPopup(DialogBase* popup);
// Drops what earlier users connected to a popup's signals (its buttons, rows,
// pages, long presses and the reports of its own popups); the popup's own
// inner wiring stays. Null is ignored.
void DropPopupUsers(DialogBase* popup);

// A host that owns the shared list (110) and text entry (111) itself: for
// the pictures and the tests, where there is no main window.
class OwnedSharedPopups : public SharedPopupHost {
 public:
  explicit OwnedSharedPopups(QWidget* parent = nullptr);
  DialogBase* GetSubDialog(int code) const override;
  DialogBase* PrepareSubDialog(int code) override;
  DialogList list;
  DialogEdit edit;
};
