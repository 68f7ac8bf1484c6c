#pragma once
// The main window's shared popups (the list dialog 110, the text entry 111
// ...) as the libraries below the shell see them. The main window implements
// this and installs itself; tests install a fake that owns its own popups.
#include "DialogEdit.h"
#include "DialogList.h"

class DialogBase;

// Codes of the shared list and text entry.
inline constexpr int kSharedListPopup = 110;
inline constexpr int kSharedEditPopup = 111;
// The objective list of the settings form and the pads.
inline constexpr int kObjectiveListPopup = 112;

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
// pages, long presses and the reports of its own popups) and a hold of
// theirs; the popup's own inner wiring stays. Null is ignored.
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
