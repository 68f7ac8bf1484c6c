#pragma once
// The on-screen keyboard for text fields on a touch screen, and the keyboard
// layout that matches the interface language. On Linux the keyboard is the
// desktop's "onboard" program, shown and hidden over its D-Bus interface;
// keyboard layouts are a desktop-wide setting and are not switched.
#include <QString>

#include <memory>

class TouchKeyboardService {
 public:
  virtual ~TouchKeyboardService() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // A layout by its eight-digit identifier ("00000409").
  virtual void ActivateLayout(const QString& layoutId) = 0;
};

// The service in use (by default the onboard keyboard); tests install a fake.
TouchKeyboardService& CurrentTouchKeyboard();
void SetTouchKeyboardService(TouchKeyboardService* service);

void ShowTouchKeyboard();
void HideTouchKeyboard();
// Activates the layout of the interface language (LanguageTable::LanguageName).
void SetKeyboardLayoutForLanguage();
// "Japanese" 00000411, "Chinese" 00000804, any other name 00000409.
QString KeyboardLayoutForLanguage(const QString& languageName);

// The onboard keyboard: started from its fixed path with an argument vector
// (never through a shell) when it is not running, then shown and hidden over
// D-Bus. Without the program, one log line and nothing else. A keyboard
// process this object started is ended with it.
class OnboardKeyboard : public TouchKeyboardService {
 public:
  explicit OnboardKeyboard(const QString& program = QStringLiteral("/usr/bin/onboard"));
  ~OnboardKeyboard() override;
  void Show() override;
  void Hide() override;
  void ActivateLayout(const QString& layoutId) override;

  // Whether this object has a keyboard process of its own running.
  bool OwnsRunningProcess() const;
  // Ends the process this object started, waiting at most `timeoutMs`.
  void StopOwnProcess(int timeoutMs = 2000);

 private:
  bool ServiceRunning() const;
  void Call(const char* method) const;

  QString program_;
  bool missingLogged_ = false;
  bool layoutLogged_ = false;
  struct ProcessHolder;
  std::unique_ptr<ProcessHolder> process_;
};
