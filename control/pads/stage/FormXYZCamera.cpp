// The stage page's camera: the live picture under the track pad in pad view,
// the camera area of the side panel (frame rate, region of interest, white
// balance, capture) and the region-of-interest dialog the main window owns.
#include "FormXYZ.h"

#include <QPointer>

#include <QScrollArea>

#include "AppConfig.h"
#include "CameraServices.h"
#include "DesignCustom.h"
#include "DialogCrop.h"
#include "FormScale.h"
#include "FrameStage.h"
#include "HomeMetrics.h"
#include "MainWindowServices.h"
#include "PadHost.h"
#include "PadTexts.h"
#include "PopupGeometry.h"
#include "QmcRecords.h"
#include "SharedPopups.h"
#include "TurretQueries.h"

using namespace pads;

namespace {
// Builds the camera area from one table, hands incoming pictures to whichever view is showing, and
// opens and closes the region-of-interest dialog. The rows of kAreaItems drive creation, layout
// and texts alike, joined by the object names from ItemName. The dialog is shared, so lastOpened
// and its visibility together tell whether this page is using it. Opening it starts the camera in
// map view; closing it stops the camera, stores the choice if taken, and starts it again only in
// pad view.
constexpr int kRoiDialog = 1017;
// The main window's region-of-interest dialog among its shared popups.
constexpr int kCropDialogCode = 106;
// Unscaled inset of title texts and buttons, also used as the space below the last row. At scale
// 1, a panel 224 wide gives buttons of 188.
constexpr int kTitleInset = 18;


// One row of the camera area. Height and font are unscaled and go through S() when used. A null
// key means the text is not a fixed one and is set separately.
struct AreaItem {
  int code;
  bool button;
  int height;
  int font;
  const char* key;
  const char* english;
};
// Top to bottom; the frame-rate button's text is the rate itself.
constexpr AreaItem kAreaItems[] = {
    {1013, false, 72, 18, "XYZ_ITM_0024", "Setting"},      {1014, false, 24, 14, "XYZ_ITM_0021", "Frame Rate"},
    {1015, true, 38, 18, nullptr, nullptr},                {1016, false, 24, 14, "XYZ_ITM_0023", "ROI"},
    {1017, true, 38, 18, nullptr, nullptr},                {1018, false, 72, 18, "XYZ_ITM_0025", "Control"},
    {1019, false, 24, 14, "XYZ_ITM_0019", "White Balance"}, {1020, true, 38, 18, "XYZ_ITM_0022", "White Balance"},
    {1021, false, 24, 14, "XYZ_ITM_0020", "Capture"},      {1022, true, 38, 18, "XYZ_ITM_0020", "Capture"}};

// The name under which a row is created and later found, such as CameraAreaTitle1013 or
// CameraAreaButton1015. Code that looks up a button by its literal name depends on this pattern.
QString ItemName(const AreaItem& item) {
  return QStringLiteral("%1%2").arg(item.button ? QStringLiteral("CameraAreaButton") : QStringLiteral("CameraAreaTitle"))
      .arg(item.code);
}

// Looked up on each call and not kept, as the dialog belongs to the host. Null without a host or
// when the popup is of another type.
DialogCrop* RoiDialog() {
  SharedPopupHost* host = GetSharedPopupHost();
  return host ? qobject_cast<DialogCrop*>(host->GetSubDialog(kCropDialogCode)) : nullptr;
}

bool CameraOpen() {
  const CameraServices* cam = GetCameraServices();
  return cam && cam->IsAssistCameraOpen();
}

void Control(int code) {
  if (PadHost* h = GetPadHost()) h->ControlCamera(code);
}
}  // namespace

// Creates the rows without placing them; LayoutCameraArea gives them their geometry. If the area
// cannot be made, cameraArea_ stays null and the layout does nothing.
void FormXYZ::BuildCameraArea() {
  cameraScroll_ = new QScrollArea(this);
  cameraScroll_->setObjectName(QStringLiteral("scrollCameraArea"));
  cameraScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  cameraScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  cameraScroll_->setFrameShape(QFrame::NoFrame);
  cameraScroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  cameraScroll_->setWidgetResizable(false);
  cameraScroll_->hide();
  auto* area = dynamic_cast<DesignCustom*>(manage.Create(nullptr, 0x4000000000000000, QStringLiteral("CameraArea"),
                                                         cameraScroll_));
  if (!area) return;
  area->SetCustomKind(2);
  // The scroll area takes ownership of the widget here. Since it does not resize its content,
  // LayoutCameraArea has to set the size.
  cameraScroll_->setWidget(area);
  cameraArea_ = area;
  for (const AreaItem& item : kAreaItems) {
    DesignBase* w = manage.Create(area, item.button ? 0x2010004000010002 : 0x1000000000000001, ItemName(item),
                                  cameraScroll_);
    if (!w) continue;
    w->fontPixelSize = S(item.font);
    w->textColor = Qt::white;
    if (item.button) {
      if (auto* b = qobject_cast<DesignButton*>(w))
        connect(b, &DesignButton::clicked, this, [this, code = item.code] { buttonClicked(code); });
    } else {
      w->backColor = QColor(55, 55, 55);
      w->textFlags = kTextLeftMiddle;
    }
  }
  RetranslateCameraArea();
}

// Stacks the rows from the top; a row whose widget is missing takes no space. At scale 1 the ten
// rows add up to 392, and with the inset below them to 410, so a lower panel scrolls and a taller
// one is filled.
void FormXYZ::LayoutCameraArea(const QRect& panel) {
  if (!cameraScroll_ || !cameraArea_) return;
  cameraScroll_->setGeometry(panel);
  const int w = panel.width();
  int y = 0;
  for (const AreaItem& item : kAreaItems) {
    DesignBase* widget = manage.find(ItemName(item));
    if (!widget) continue;
    const int h = S(item.height);
    if (item.button) {
      widget->setGeometry(S(kTitleInset), y, w - 2 * S(kTitleInset), h);
    } else {
      widget->setGeometry(0, y, w, h);
      widget->textRect = QRect(S(kTitleInset), 0, w - 2 * S(kTitleInset), h);
    }
    y += h;
  }
  cameraArea_->resize(w, std::max(y + S(kTitleInset), panel.height()));
}

void FormXYZ::RetranslateCameraArea() {
  for (const AreaItem& item : kAreaItems)
    if (item.key)
      if (DesignBase* w = manage.find(ItemName(item))) w->setText(PadText(item.key, item.english));
  // The frame rate is shown with one decimal, so 15 reads "15.0".
  if (DesignBase* rate = manage.find(QStringLiteral("CameraAreaButton1015")))
    rate->setText(QString::number(double(g_appConfig.acquisitionFrameRate), 'f', 1));
  // An open crop dialog keeps what the user chose in it.
  if (DesignBase* roi = manage.find(QStringLiteral("CameraAreaButton1017"))) roi->setText(GetCropText());
}

// An open region dialog takes the picture in place of the pad, and in map view without the dialog
// nothing is drawn. While a capture is busy the display keeps its last picture, but SaveCapture
// still receives the frame. A null picture changes nothing.
void FormXYZ::SetCameraImage(const QPixmap* picture) {
  if (picture && !actions.captureBusy) {
    DialogCrop* roi = RoiDialog();
    if (lastOpened == kRoiDialog && roi && roi->isVisible())
      roi->setImage(*picture);
    else if (pad_ && ViewMode() == 0)
      pad_->SetBackgroundPixmap(picture);
  }
  if (picture) SaveCapture(*picture);
}

// The button's text is renewed in any case, the dialog only while this page shows it. The lens
// flag is set first because it decides which of the two stored rectangles is read, and refreshCrop
// comes after both.
void FormXYZ::UpdateCameraAreaButton() {
  if (DesignBase* roi = manage.find(QStringLiteral("CameraAreaButton1017"))) roi->setText(GetCropText());
  DialogCrop* roi = RoiDialog();
  if (lastOpened != kRoiDialog || !roi || !roi->isVisible()) return;
  roi->bertrand = g_sData.iBertrandLens == 1;
  roi->cropRect = roi->bertrand ? g_sDedicated.rCropBertrand : g_sDedicated.rCrop;
  roi->refreshCrop();
}

bool FormXYZ::RoiDialogOpen() const {
  const DialogCrop* roi = RoiDialog();
  return lastOpened == kRoiDialog && roi && roi->isVisible();
}

void FormXYZ::RefreshCameraDialog() {
  DialogCrop* roi = RoiDialog();
  if (lastOpened == kRoiDialog && roi && roi->isVisible()) roi->UpdateBertrandLens();
}

// Prepares the shared dialog with the present lens and rectangle and shows it over the page.
// Without a dialog it returns before touching the camera or lastOpened.
void FormXYZ::OpenRoiDialog() {
  DialogCrop* roi = RoiDialog();
  if (!roi) return;
  SharedPopupHost* host = GetSharedPopupHost();
  if (host) host->PrepareSubDialog(kCropDialogCode);
  lastOpened = kRoiDialog;
  // Map view keeps the camera stopped, but the dialog needs a live picture. CloseRoiDialog stops
  // it again.
  if (ViewMode() == 1) Control(CAMERA_CONTROL_START);
  // Undone by UpdateCameraOutputSize when the dialog closes.
  if (CameraServices* cam = GetCameraServices()) cam->ClearCameraOutputRect();
  // The dialog lives on between openings; a unique connection keeps one press from being handled
  // several times.
  connect(roi, &DialogBase::PressedPopupButton, this, &FormXYZ::cropDialogClicked, Qt::UniqueConnection);
  // Its OK goes to the body at once.
  roi->holdWhileLocked = true;
  roi->SetTitle(PadText("XYZ_ITM_0023", "ROI"));
  roi->bertrand = g_sData.iBertrandLens == 1;
  roi->cropRect = roi->bertrand ? g_sDedicated.rCropBertrand : g_sDedicated.rCrop;
  // Comes after the lens flag and the rectangle, which it has to match.
  roi->matchCropIndex();
  roi->Layout(0);
  roi->MovePopupTo(kPlaceHCenter | kPlaceVCenter);
  if (DesignBase* ghost = manage.find(QStringLiteral("Ghost"))) {
    ghost->show();
    // Raised before the dialog, so that it covers the page but stays beneath the dialog.
    ghost->raise();
  }
  roi->show();
  roi->raise();
}

// The camera is stopped first and restarted last, so the choice and the output size change while
// it is not running.
void FormXYZ::CloseRoiDialog(bool takeChoice) {
  Control(CAMERA_CONTROL_STOP);
  DialogCrop* roi = RoiDialog();
  if (takeChoice && roi) {
    // The callback may run after the page is gone; the guarded pointer turns null then and the
    // update is skipped.
    const QPointer<FormXYZ> self = this;
    roi->StoreChoice([self] {
      if (self) self->UpdateCameraAreaButton();
    });
  }
  if (roi) roi->hide();
  OpenSubDialog(false, 1023);
  if (CameraServices* cam = GetCameraServices()) cam->UpdateCameraOutputSize();
  // Shows the stored crop at once; if a choice was taken, the callback above renews it again.
  UpdateCameraAreaButton();
  if (ViewMode() == 0) Control(CAMERA_CONTROL_START);
}

// Button 1 takes the choice, any other drops it. Presses are ignored when the region dialog is not
// what this page opened last.
void FormXYZ::cropDialogClicked(int index) {
  if (lastOpened != kRoiDialog) return;
  CloseRoiDialog(index == 1);
}

bool FormXYZ::IsCameraOpen() const { return CameraOpen(); }

// Does nothing unless this is the current form, so a hidden stage page does not start or stop a
// camera another page may be using.
void FormXYZ::CameraForView() {
  const MainWindowServices* w = GetMainWindowServices();
  if (!w || w->CurrentFormId() != FormId()) return;
  Control(ViewMode() == 1 ? CAMERA_CONTROL_STOP : CAMERA_CONTROL_START);
}
