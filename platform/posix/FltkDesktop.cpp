// The desktop on Linux: FLTK 1.3 on X11. The service's timers run on FLTK's
// loop (Fl::add_timeout), so cycles and window events never overlap.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Repeat_Button.H>
#include <FL/fl_ask.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/Desktop.h"
#include "platform/TimerQueue.h"

namespace veltor::platform {

namespace {

// The range of the upload interval in minutes, both ends included.
constexpr int kMinimum = 1;
constexpr int kMaximum = 120;

// The value a spin field's text reads as: a decimal integer, else the minimum.
int ReadSpinText(const char* AText) {
  char* End = nullptr;
  const long Value = std::strtol(AText, &End, 10);
  // The whole text must be a number: "12" gives 12, while "", "12-" and "0x1F" give 1.
  if (End == AText || *End != '\0') return kMinimum;
  // The bounds make the value fit an int and leave room for a step of one; Clamp brings it into
  // the real range later.
  return static_cast<int>(std::max(-1000000L, std::min(1000000L, Value)));
}

int Clamp(int AValue) {
  return std::max(kMinimum, std::min(kMaximum, AValue));
}

// The timers of the service on FLTK's loop. Timers are armed on the loop's
// own thread in desktop mode; an arming from another thread is handed over.
class TFltkEventLoop final : public IEventLoop {
 public:
  using TClock = TTimerQueue::TClock;

  // The constructing thread is taken for the loop's thread, so the object must be made on the
  // thread that runs FLTK.
  TFltkEventLoop() : FThread(std::this_thread::get_id()) {}
  // The timeout holds a bare pointer to this object and must not fire after it is gone.
  ~TFltkEventLoop() override { Fl::remove_timeout(OnTimeout, this); }

  std::unique_ptr<ITimer> CreateTimer() override {
    std::lock_guard Lock(FMutex);
    return std::make_unique<TQueuedTimer<TFltkEventLoop>>(*this, FQueue.Add());
  }
  void SetErrorHandler(TErrorHandler AHandler) override { FErrorHandler = std::move(AHandler); }
  // The task runs later on the loop's thread, even when posted from that thread, and tasks keep
  // their order of posting.
  void Post(std::function<void()> ATask) override {
    {
      std::lock_guard Lock(FMutex);
      FTasks.push_back(std::move(ATask));
    }
    Fl::awake(OnAwake, this);
  }
  void Quit() override {
    // Fl::run returns when no window is shown any more. Hiding goes through Post so that the
    // windows are touched on the loop's thread.
    Post([] {
      while (Fl_Window* Window = Fl::first_window()) Window->hide();
    });
  }
  void Run() override { Fl::run(); }

  // AFunc changes the queue under the lock and must not call back into this loop, as the mutex is
  // not recursive. The timeout is set anew after the lock is released, because Reschedule takes it
  // again.
  template <typename TFunc>
  void WithQueue(TFunc&& AFunc) {
    {
      std::lock_guard Lock(FMutex);
      AFunc(FQueue, TClock::now());
    }
    if (std::this_thread::get_id() == FThread) {
      Reschedule();
    } else {
      Fl::awake(OnAwake, this);
    }
  }

 private:
  static void OnAwake(void* ASelf) {
    auto* Self = static_cast<TFltkEventLoop*>(ASelf);
    std::vector<std::function<void()>> Tasks;
    {
      std::lock_guard Lock(Self->FMutex);
      // The tasks are moved out first, so a running task may call Post without a deadlock; what it
      // posts waits for the next wake. After two quick posts the first wake may run both, and the
      // second then finds an empty list.
      Tasks.swap(Self->FTasks);
    }
    for (auto& Task : Tasks) Self->Dispatch(Task);
    // This also picks up timers armed from another thread, for which WithQueue could just wake the
    // loop.
    Self->Reschedule();
  }

  static void OnTimeout(void* ASelf) {
    auto* Self = static_cast<TFltkEventLoop*>(ASelf);
    std::optional<std::function<void()>> Due;
    {
      std::lock_guard Lock(Self->FMutex);
      // At most one piece of due work is taken per timeout. If more is due, Reschedule arms a
      // timeout of zero seconds, and the loop comes back for it.
      Due = Self->FQueue.TakeDue(TClock::now());
    }
    if (Due) Self->Dispatch(*Due);
    Self->Reschedule();
  }

  // An exception must not travel up through FLTK's own code. It goes to the error handler, or is
  // dropped when none is set.
  void Dispatch(const std::function<void()>& AWork) {
    try {
      AWork();
    } catch (...) {
      if (FErrorHandler) FErrorHandler(std::current_exception());
    }
  }

  void Reschedule() {
    // FLTK would keep the earlier timeout beside the new one, so it is removed first and one at
    // most is pending.
    Fl::remove_timeout(OnTimeout, this);
    std::optional<TTimerQueue::TTimePoint> Next;
    {
      std::lock_guard Lock(FMutex);
      Next = FQueue.NextDue();
    }
    if (!Next) return;
    // Work due in 250 ms gives 0.25; overdue work would give a negative time and gets 0.
    const double Seconds =
        std::max(0.0, std::chrono::duration<double>(*Next - TClock::now()).count());
    Fl::add_timeout(Seconds, OnTimeout, this);
  }

  std::thread::id FThread;
  std::mutex FMutex;
  TTimerQueue FQueue;
  std::vector<std::function<void()>> FTasks;
  TErrorHandler FErrorHandler;
};

// The integer field of the spin field: digits and signs only, Up and Down
// step it, and leaving it brings the value into range.
class TSpinInput final : public Fl_Int_Input {
 public:
  // Both functions are called without a check, so neither may be empty.
  TSpinInput(int X, int Y, int W, int H, std::function<void(int)> AStep,
             std::function<void()> ALeave)
      : Fl_Int_Input(X, Y, W, H), FStep(std::move(AStep)), FLeave(std::move(ALeave)) {}

  int handle(int AEvent) override {
    if (AEvent == FL_KEYBOARD) {
      const int Key = Fl::event_key();
      if (Key == FL_Up || Key == FL_Down) {
        FStep(Key == FL_Up ? 1 : -1);
        // Returning 1 marks the key as used, so FLTK does not move the focus with it.
        return 1;
      }
      const char* Text = Fl::event_text();
      // Keys without text, and those that send a control character such as Backspace, go on to the
      // base class.
      const bool Printable = Fl::event_length() > 0 && static_cast<unsigned char>(Text[0]) >= ' ';
      // Fl_Int_Input would also accept the x of a hexadecimal number, which ReadSpinText does not
      // read.
      if (Printable && !(std::isdigit(static_cast<unsigned char>(Text[0])) || Text[0] == '+' ||
                         Text[0] == '-')) {
        fl_beep();
        return 1;
      }
    }
    // The base class finishes losing the focus before FLeave may rewrite the text.
    const int Handled = Fl_Int_Input::handle(AEvent);
    if (AEvent == FL_UNFOCUS) FLeave();
    return Handled;
  }

 private:
  std::function<void(int)> FStep;
  std::function<void()> FLeave;
};

// User input and calls from the program meet in the same methods: typing ends in Changed, arrows
// and keys in SetSpinValue, the button in PressButton. The raw widget pointers are owned by
// FWindow, which deletes its children.
class TFltkSettingsWindow final : public ISettingsWindow {
 public:
  TFltkSettingsWindow(const std::string& ATitle, TSettingsWindowEvents AEvents)
      : FEvents(std::move(AEvents)) {
    // The new window becomes FLTK's current group, so the widgets created below join it, or FGroup
    // once that is open, until end is called.
    FWindow = std::make_unique<Fl_Double_Window>(350, 150, "Veltor Service Settings");
    FWindow->xclass("VeltorSvc");
    FTitle = ATitle;
    // FLTK keeps the pointer and not a copy, so the text lives in FTitle, declared before FWindow
    // and thus destroyed after it.
    FWindow->iconlabel(FTitle.c_str());
    // Tab order follows the order of creation: the button first.
    FButton = new Fl_Button(238, 8, 106, 25, "Start Dashboard");
    FButton->labelsize(11);
    FButton->shortcut(FL_Enter);  // the window's default button
    FButton->callback(OnButton, this);
    FGroup = new Fl_Group(8, 8, 225, 137, "Settings");
    FGroup->box(FL_ENGRAVED_FRAME);
    FGroup->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    FGroup->labelsize(11);
    auto* Label = new Fl_Box(16, 30, 140, 16, "Upload Interval in Minutes");
    Label->labelsize(11);
    Label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    FInput = new TSpinInput(
        168, 27, 34, 22, [this](int AStep) { SetSpinValue(ReadSpinText(FInput->value()) + AStep); },
        [this] { Leave(); });
    FInput->textsize(11);
    FInput->when(FL_WHEN_CHANGED);
    FInput->callback(OnInput, this);
    // Setting the text from code runs no callback, so no change is reported during construction.
    FInput->value("1");
    // The digit turns the arrow as on a number pad: 8 points up and 2 points down.
    FUp = new Fl_Repeat_Button(202, 27, 14, 11, "@8>");
    FUp->labelsize(7);
    FUp->callback(OnArrow, this);
    FDown = new Fl_Repeat_Button(202, 38, 14, 11, "@2>");
    FDown->labelsize(7);
    FDown->callback(OnArrow, this);
    // The arrows belong to the spin field: no tab stops of their own.
    FUp->clear_visible_focus();
    FDown->clear_visible_focus();
    FGroup->end();
    FWindow->end();
    FWindow->callback(OnClose, this);
  }

  void SetSpinValue(int AValue) override {
    // At 120 a step up asks for 121 and writes 120 again. Changed is called by hand because value
    // runs no callback, and it reports even an unchanged number.
    FInput->value(std::to_string(Clamp(AValue)).c_str());
    Changed();
  }
  // The text as typed, which may be empty or out of range until the field is left.
  std::string SpinText() const override { return FInput->value(); }
  void SetButtonEnabled(bool AEnabled) override {
    if (AEnabled) {
      FButton->activate();
    } else {
      FButton->deactivate();
    }
  }
  bool ButtonEnabled() const override { return FButton->active() != 0; }
  void PressButton() override {
    if (FButton->active() && FEvents.OnButtonClick) FEvents.OnButtonClick();
  }
  void Run() override {
    if (FEvents.OnShow) FEvents.OnShow();
    // OnShow may already have called Close; showing the window then would open one that was meant
    // to stay shut.
    if (FClosed) return;
    FWindow->show();
    while (FWindow->shown()) Fl::wait();
  }
  void Close() override {
    // Hiding ends the loop in Run, and the flag covers a Close that comes before the window is
    // shown.
    FClosed = true;
    FWindow->hide();
  }

 private:
  // FLTK takes plain functions as callbacks, so the object travels in the second argument.
  static void OnButton(Fl_Widget*, void* ASelf) {
    static_cast<TFltkSettingsWindow*>(ASelf)->PressButton();
  }
  static void OnInput(Fl_Widget*, void* ASelf) {
    static_cast<TFltkSettingsWindow*>(ASelf)->Changed();
  }
  static void OnArrow(Fl_Widget* AButton, void* ASelf) {
    auto* Self = static_cast<TFltkSettingsWindow*>(ASelf);
    Self->SetSpinValue(ReadSpinText(Self->FInput->value()) + (AButton == Self->FUp ? 1 : -1));
  }
  static void OnClose(Fl_Widget*, void* ASelf) {
    static_cast<TFltkSettingsWindow*>(ASelf)->Close();
  }

  void Changed() {
    // Passes the raw text, so the receiver must cope with an empty or unfinished number.
    if (FEvents.OnSpinChange) FEvents.OnSpinChange(FInput->value());
  }
  void Leave() {
    const int Value = ReadSpinText(FInput->value());
    // Texts are compared, not numbers: "007" becomes "7", "500" becomes "120" and "" becomes "1",
    // each with a change reported, while "15" stays and reports nothing.
    if (std::to_string(Clamp(Value)) != FInput->value()) SetSpinValue(Value);
  }

  TSettingsWindowEvents FEvents;
  std::string FTitle;
  std::unique_ptr<Fl_Double_Window> FWindow;
  Fl_Button* FButton = nullptr;
  Fl_Group* FGroup = nullptr;
  TSpinInput* FInput = nullptr;
  Fl_Repeat_Button* FUp = nullptr;
  Fl_Repeat_Button* FDown = nullptr;
  bool FClosed = false;
};

class TFltkDesktop final : public IDesktop {
 public:
  explicit TFltkDesktop(std::string ATitle) : FTitle(std::move(ATitle)) {
    Fl::lock();  // lets other threads wake the loop
    fl_message_title_default(FTitle.c_str());
  }
  IEventLoop& Loop() override { return FLoop; }
  std::unique_ptr<ISettingsWindow> CreateSettingsWindow(TSettingsWindowEvents AEvents) override {
    return std::make_unique<TFltkSettingsWindow>(FTitle, std::move(AEvents));
  }
  void ShowError(const std::string& AText) override {
    fl_message_title(FTitle.c_str());
    // The text goes in as an argument, so a percent sign in it is not read as a format. The call
    // returns when the dialog is closed.
    fl_alert("%s", AText.c_str());
  }

 private:
  std::string FTitle;
  TFltkEventLoop FLoop;
};

}  // namespace

// The module's one entry point, found by name when "/gui" or "/auto" loads
// the module; the caller owns the desktop. Nothing is thrown across it.
extern "C" __attribute__((visibility("default"))) IDesktop* VeltorOpenDesktop(
    const std::string& ATitle, std::string& AWhyNot) noexcept {
  try {
    // FLTK ends the process when it cannot open the display; ask first.
    const char* Name = std::getenv("DISPLAY");
    // A null name makes Xlib use DISPLAY, the variable that the message below quotes.
    Display* Probe = XOpenDisplay(nullptr);
    if (!Probe) {
      AWhyNot = Name && *Name ? std::string("cannot open the display ") + Name
                              : "no display is set (DISPLAY is empty)";
      return nullptr;
    }
    // The connection served as a test; FLTK opens its own.
    XCloseDisplay(Probe);
    return new TFltkDesktop(ATitle);
  } catch (const std::exception& E) {
    AWhyNot = E.what();
    return nullptr;
  }
}

}  // namespace veltor::platform
