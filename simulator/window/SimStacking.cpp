#include "SimStacking.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(KA7_SIM_WINDOW_XCB)
#include <xcb/xcb.h>
#endif

namespace ka7::simwin {
namespace {

constexpr char kPlacedProperty[] = "ka7PlacedBesideOthers";
constexpr char kFollowsProperty[] = "ka7UnderWhileAway";
// How long the pointer may be away (in a list's popup, on the way between two
// of the window's parts) before the window goes back under the others.
constexpr int kLeaveGraceMs = 400;
// A window mapped under a pointer that stands still is entered as it comes up,
// before it goes under: that is no user's move.
constexpr int kMappedEnterMs = 1000;
// How long the window stays up without a touch, a click or a key on it. A
// finger's tap leaves the pointer where it was: without this the window would
// stay over the program, taking the taps meant for the program there, until a
// tap found a strip of the program that it does not cover.
constexpr int kIdleMs = 3000;

// The requests to the X server go out now: a restacking asked for from a timer
// would otherwise wait in the connection's buffer for the window's next event,
// and no event comes to a window under others.
void SendToServer() {
#if defined(KA7_SIM_WINDOW_XCB)
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (xcb_connection_t* c = x11 ? x11->connection() : nullptr) xcb_flush(c);
#endif
}

#if defined(KA7_SIM_WINDOW_XCB)
xcb_connection_t* Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}
#endif

// The window that has the keyboard on the X server (0: none, or no X server).
uint32_t KeyboardWindow() {
#if defined(KA7_SIM_WINDOW_XCB)
  xcb_connection_t* c = Connection();
  if (!c) return 0;
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  const uint32_t focus = reply ? reply->focus : 0;
  std::free(reply);
  return focus;
#else
  return 0;
#endif
}

// Gives the keyboard back to `window` where it is still on the screen, else to
// whatever lies under the pointer.
void GiveKeyboardTo(uint32_t window) {
#if defined(KA7_SIM_WINDOW_XCB)
  xcb_connection_t* c = Connection();
  if (!c) return;
  bool viewable = false;
  if (window > XCB_INPUT_FOCUS_POINTER_ROOT) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
  }
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, viewable ? window : uint32_t(XCB_INPUT_FOCUS_POINTER_ROOT),
                      XCB_CURRENT_TIME);
  xcb_flush(c);
#else
  (void)window;
#endif
}

// On a bare X server: up while the pointer is in the window, back under the
// other windows once it has left, or once nothing has come to it for a while,
// and nothing of the window's is open over them.
class UnderWhileAway : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit UnderWhileAway(QWidget* window) : QObject(window), window_(window) {
    away_.setSingleShot(true);
    away_.setInterval(kLeaveGraceMs);
    connect(&away_, &QTimer::timeout, this, &UnderWhileAway::GoUnderIfAway);
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleMs);
    connect(&idle_, &QTimer::timeout, this, &UnderWhileAway::GoUnderIfIdle);
    window->installEventFilter(this);
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(this);
#if defined(KA7_SIM_WINDOW_XCB)
    // The toolkit takes the mouse through the input extension where the server has it.
    if (xcb_connection_t* c = Connection()) {
      static const char kInput[] = "XInputExtension";
      xcb_query_extension_reply_t* r =
          xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kInput - 1, kInput), nullptr);
      if (r && r->present) inputOpcode_ = r->major_opcode;
      std::free(r);
    }
#endif
  }
  ~UnderWhileAway() override {
    if (qApp) qApp->removeNativeEventFilter(this);
  }

  // A press on the window, seen as the server sends it: the toolkit gives the
  // window the keyboard as it takes the press, so where the keys are now is
  // where they go back to once the window goes under.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
#if defined(KA7_SIM_WINDOW_XCB)
    if (window_ && window_->windowHandle() && eventType == "xcb_generic_event_t" &&
        PressOn(static_cast<const xcb_generic_event_t*>(message)) == static_cast<uint32_t>(window_->winId()))
      NoteKeysElsewhere();
#else
    (void)eventType;
    (void)message;
#endif
    return false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!window_) return false;
    const QEvent::Type type = event->type();
    if (IsInput(type) && Mine(watched)) idle_.start();
    if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress) {
      if (!Mine(watched)) return false;
      // The pointer moves on a part of it that shows: it comes up whole.
      away_.stop();
      NoteKeysElsewhere();
      window_->raise();
      SendToServer();
      // A press gives it the keyboard, as a window manager would (it comes up
      // without: passing over it must not take the keys from another). The
      // toolkit may have asked for the keys already; where they went before is
      // kept, and they go back there when the window goes under.
      if (type == QEvent::MouseButtonPress) {
        keysTaken_ = true;
        if (!window_->isActiveWindow()) window_->activateWindow();
      }
      return false;
    }
    if (watched != window_) return false;
    // Only the server's own crossing counts: the toolkit also tells of an entry
    // when a list of the window closes over it, which is no move of the user's.
    if (type == QEvent::Enter && event->spontaneous() && shown_.isValid() && shown_.elapsed() >= kMappedEnterMs) {
      // The pointer came onto it in one jump (a touch, a remote viewer): up as well.
      away_.stop();
      idle_.start();
      NoteKeysElsewhere();
      window_->raise();
      SendToServer();
    } else if (type == QEvent::Leave) {
      away_.start();
    } else if (type == QEvent::Show) {
      shown_.start();
    } else if (type == QEvent::Hide) {
      away_.stop();
      idle_.stop();
    }
    return false;
  }

 private:
#if defined(KA7_SIM_WINDOW_XCB)
  // The window a button press is on, 0 for any other event: a core press, or
  // the input extension's (its event's window at byte 24 of the generic event).
  uint32_t PressOn(const xcb_generic_event_t* event) const {
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_BUTTON_PRESS) return reinterpret_cast<const xcb_button_press_event_t*>(event)->event;
    if (type != XCB_GE_GENERIC || inputOpcode_ == 0) return 0;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    constexpr uint16_t kInputButtonPress = 4;
    if (generic->extension != inputOpcode_ || generic->event_type != kInputButtonPress) return 0;
    uint32_t window = 0;
    std::memcpy(&window, reinterpret_cast<const uint8_t*>(event) + 24, sizeof window);
    return window;
  }
  uint8_t inputOpcode_ = 0;
#endif

  static bool IsInput(QEvent::Type type) {
    switch (type) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        return true;
      default:
        return false;
    }
  }

  // The window itself, or a list opened from it (a popup of its own, whose
  // parent is one of the window's widgets).
  bool Mine(QObject* watched) const {
    if (watched == static_cast<QObject*>(window_->windowHandle())) return true;
    if (!watched->isWidgetType()) return false;
    QWidget* top = static_cast<QWidget*>(watched)->window();
    while (top != window_ && top->windowType() == Qt::Popup && top->parentWidget()) top = top->parentWidget()->window();
    return top == window_;
  }

  // A dialog of its own waiting for an answer, a button held down (a slider
  // dragged): the user is still at it.
  static bool Answering() {
    return QApplication::activeModalWidget() || QGuiApplication::mouseButtons() != Qt::NoButton;
  }
  // ... or a list opened from it, where the pointer may be outside the window.
  static bool StillAtIt() { return QApplication::activePopupWidget() || Answering(); }

  // Lists of the window that are still open: a finger's tap opened one and
  // nothing came to it since. Left open, it would hold the window over the
  // program, and the next tap there would only close it.
  void CloseOpenLists() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
      if (!Mine(popup)) return;
      popup->close();
      if (QApplication::activePopupWidget() == popup) popup->hide();
    }
  }

  void GoUnderIfAway() {
    if (!window_ || !window_->isVisible()) return;
    if (StillAtIt()) {
      away_.start();
      return;
    }
    if (window_->frameGeometry().contains(QCursor::pos())) return;
    GoUnder();
  }

  // Nothing came to the window (or a list of it) for a while, wherever the
  // pointer stands: the user is done with it, and the program's windows show
  // again where they overlap. The pointer's next move on the part of it that
  // shows brings it up.
  void GoUnderIfIdle() {
    if (!window_ || !window_->isVisible()) return;
    if (Answering()) {
      idle_.start();
      return;
    }
    CloseOpenLists();
    if (StillAtIt()) {
      idle_.start();
      return;
    }
    GoUnder();
  }

  // Where the keys go while they are not with a window of this process.
  void NoteKeysElsewhere() {
    const uint32_t focus = KeyboardWindow();
    if (focus == 0) return;
    for (const QWindow* w : QGuiApplication::allWindows())
      if (w->handle() && static_cast<uint32_t>(w->winId()) == focus) return;
    keysBefore_ = focus;
  }

  // Under the other windows, and the keyboard back where it was before a tap
  // took it: a key meant for the program (Escape for its dialog) must not go to
  // a window the user no longer sees.
  void GoUnder() {
    away_.stop();
    idle_.stop();
    window_->lower();
    if (keysTaken_) {
      keysTaken_ = false;
      if (window_->isActiveWindow() || KeyboardWindow() == static_cast<uint32_t>(window_->winId()))
        GiveKeyboardTo(keysBefore_);
    }
    SendToServer();
  }

  QPointer<QWidget> window_;
  bool keysTaken_ = false;
  uint32_t keysBefore_ = 0;
  QTimer away_;
  QTimer idle_;
  QElapsedTimer shown_;
};

}  // namespace

bool WindowManagerRuns() {
#if defined(KA7_SIM_WINDOW_XCB)
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return true;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return true;
  // A window manager is the one client that asks for the root's
  // substructure redirection (it then places and stacks every new window).
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, screen->root), nullptr);
  if (!attributes) return true;
  const bool managed = (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
  std::free(attributes);
  return managed;
#else
  return true;
#endif
}

void UnderOthersWhileAway(QWidget* window) {
  if (!window || window->property(kFollowsProperty).toBool() || WindowManagerRuns()) return;
  window->setProperty(kFollowsProperty, true);
  new UnderWhileAway(window);
}

void ShowBesideOthers(QWidget* window) {
  if (WindowManagerRuns()) {
    window->show();
    window->raise();
    window->activateWindow();
    return;
  }
  UnderOthersWhileAway(window);
  if (!window->property(kPlacedProperty).toBool()) {
    window->setProperty(kPlacedProperty, true);
    // Programs open at the top left: this corner leaves them the most room.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      const QRect free = screen->availableGeometry();
      const QSize size = window->size().boundedTo(free.size());
      window->resize(size);
      window->move(free.right() + 1 - size.width(), free.bottom() + 1 - size.height());
    }
  }
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window->show();
  window->lower();
  SendToServer();
}

}  // namespace ka7::simwin
