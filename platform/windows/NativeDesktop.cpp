// The desktop on Windows: the settings window as a native window with the
// standard controls, on the main thread's message loop, which also runs
// the service's timers.
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

#include "MessageLoop.h"
#include "WinText.h"
#include "platform/Desktop.h"

namespace veltor::platform {

namespace {

constexpr int kMinimum = 1;
constexpr int kMaximum = 120;
constexpr int kSpinEditId = 101;
constexpr int kSpinArrowsId = 102;
constexpr wchar_t kWindowClass[] = L"TfrmVeltor";

// The whole text must be a number: "12" gives 12, while "", "-" and "5x" give the minimum, 1. The
// result may lie outside the allowed range ("200" gives 200), and SetSpinValue clamps it later.
// The wide bounds here leave Step room to add to the value without overflow.
int ReadSpinText(const std::string& AText) {
  char* End = nullptr;
  const long Value = std::strtol(AText.c_str(), &End, 10);
  if (End == AText.c_str() || *End != '\0') return kMinimum;
  return static_cast<int>(std::clamp(Value, -1000000L, 1000000L));
}

class TNativeSettingsWindow final : public ISettingsWindow {
 public:
  // AOwnerSlot holds this window while it exists: the owner of error boxes.
  TNativeSettingsWindow(TMessageLoop& ALoop, const std::string& ATitle,
                        TSettingsWindowEvents AEvents, HWND& AOwnerSlot)
      : FLoop(ALoop), FEvents(std::move(AEvents)), FOwnerSlot(AOwnerSlot) {
    const HINSTANCE Instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = WindowProc;
    Class.hInstance = Instance;
    Class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = kWindowClass;
    ::RegisterClassExW(&Class);
    FFont = ::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    const DWORD Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // The size wanted for the client area, 350 by 150; AdjustWindowRectEx grows it by the caption
    // and borders.
    RECT Frame{0, 0, 350, 150};
    ::AdjustWindowRectEx(&Frame, Style, FALSE, 0);
    // The last argument hands this object to WindowProc, which stores it at WM_NCCREATE. FWindow
    // itself stays null until the call returns, so messages sent during creation can't rely on it.
    FWindow = ::CreateWindowExW(0, kWindowClass, L"Veltor Service Settings", Style, CW_USEDEFAULT,
                                CW_USEDEFAULT, Frame.right - Frame.left, Frame.bottom - Frame.top,
                                nullptr, nullptr, Instance, this);
    (void)ATitle;
    // Tab order follows the order of creation: the button first.
    FButton =
        Control(L"BUTTON", L"Start Dashboard", WS_TABSTOP | BS_DEFPUSHBUTTON, 250, 8, 89, 25, IDOK);
    Control(L"BUTTON", L"Settings", BS_GROUPBOX, 8, 8, 225, 137, 0);
    Control(L"STATIC", L"Upload Interval in Minutes", SS_LEFT, 16, 24, 130, 16, 0);
    FEdit = Control(L"EDIT", L"1", WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, 151, 18, 35, 22,
                    kSpinEditId, WS_EX_CLIENTEDGE);
    // The arrows have no buddy window and never touch the edit field themselves. They only send
    // UDN_DELTAPOS, and WindowProc changes the text.
    FArrows = Control(UPDOWN_CLASSW, L"", UDS_ALIGNRIGHT, 186, 18, 14, 22, kSpinArrowsId);
    ::SetWindowSubclass(FEdit, EditProc, 0, reinterpret_cast<DWORD_PTR>(this));
    FOwnerSlot = FWindow;
    // IsDialogMessage supplies Tab, Enter (IDOK) and Escape (IDCANCEL). FWindow is tested because
    // the filter stays installed after the window has been destroyed.
    FLoop.SetMessageFilter(
        [this](MSG& AMessage) { return FWindow && ::IsDialogMessageW(FWindow, &AMessage) != 0; });
  }

  // The filter captures this object, so it goes first. DestroyWindow sends WM_DESTROY before it
  // returns, which needs the fields still alive, and the font is deleted only after the controls
  // that use it are gone.
  ~TNativeSettingsWindow() override {
    FLoop.SetMessageFilter(nullptr);
    if (FWindow) ::DestroyWindow(FWindow);
    if (FFont) ::DeleteObject(FFont);
  }

  void SetSpinValue(int AValue) override {
    SetSpinText(std::to_string(std::clamp(AValue, kMinimum, kMaximum)));
  }
  std::string SpinText() const override {
    wchar_t Text[64] = {};
    ::GetWindowTextW(FEdit, Text, 64);
    return Narrow(Text);
  }
  void SetButtonEnabled(bool AEnabled) override { ::EnableWindow(FButton, AEnabled); }
  bool ButtonEnabled() const override { return ::IsWindowEnabled(FButton) != 0; }
  // The enabled state is checked here because a press can come from a direct call as well as from
  // WM_COMMAND.
  void PressButton() override {
    if (ButtonEnabled() && FEvents.OnButtonClick) FEvents.OnButtonClick();
  }
  void Run() override {
    if (FEvents.OnShow) FEvents.OnShow();
    // OnShow runs before the window is visible and may call Close; there is then no window left to
    // show.
    if (FClosed) return;
    ::ShowWindow(FWindow, SW_SHOW);
    ::SetFocus(FButton);
    FLoop.Run();  // until the window is destroyed
  }
  // May be called again: WM_DESTROY has cleared FWindow by the time DestroyWindow returns, so a
  // second call destroys nothing.
  void Close() override {
    FClosed = true;
    if (FWindow) ::DestroyWindow(FWindow);
  }

 private:
  // For a child window the menu argument carries the control's id, which comes back in WM_COMMAND
  // and WM_NOTIFY. Each control is told its font, as it would otherwise draw with the system one.
  HWND Control(const wchar_t* AClass, const wchar_t* AText, DWORD AStyle, int X, int Y, int W,
               int H, int AId, DWORD AExStyle = 0) {
    HWND Handle = ::CreateWindowExW(
        AExStyle, AClass, AText, WS_CHILD | WS_VISIBLE | AStyle, X, Y, W, H, FWindow,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(AId)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(Handle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), TRUE);
    return Handle;
  }

  void SetSpinText(const std::string& AText) {
    ::SetWindowTextW(FEdit, Wide(AText).c_str());  // EN_CHANGE reports it
    // Typing goes on after the value, as after a step of a spin field.
    const auto Length = static_cast<WPARAM>(::GetWindowTextLengthW(FEdit));
    ::SendMessageW(FEdit, EM_SETSEL, Length, static_cast<LPARAM>(Length));
  }
  // Starts from whatever is typed and clamps the sum: "120" up stays 120, "500" down becomes 120,
  // and an empty field counts as 1, so up gives 2.
  void Step(int ADelta) { SetSpinValue(ReadSpinText(SpinText()) + ADelta); }

  static LRESULT CALLBACK EditProc(HWND AWindow, UINT AMessage, WPARAM AWParam, LPARAM ALParam,
                                   UINT_PTR, DWORD_PTR AData) {
    auto* Self = reinterpret_cast<TNativeSettingsWindow*>(AData);
    if (AMessage == WM_KEYDOWN && (AWParam == VK_UP || AWParam == VK_DOWN)) {
      Self->Step(AWParam == VK_UP ? 1 : -1);
      // Not passed on, or the edit control would also move its caret.
      return 0;
    }
    if (AMessage == WM_CHAR) {
      const wchar_t C = static_cast<wchar_t>(AWParam);
      // Characters below the space, such as Backspace and the Ctrl+C and Ctrl+V codes, go through
      // to the edit control. Pasted text is not checked here; it is put right when the field loses
      // the focus.
      if (C >= L' ' && !((C >= L'0' && C <= L'9') || C == L'+' || C == L'-')) {
        ::MessageBeep(MB_OK);
        return 0;
      }
    }
    return ::DefSubclassProc(AWindow, AMessage, AWParam, ALParam);
  }

  static LRESULT CALLBACK WindowProc(HWND AWindow, UINT AMessage, WPARAM AWParam, LPARAM ALParam) {
    if (AMessage == WM_NCCREATE) {
      auto* Create = reinterpret_cast<CREATESTRUCTW*>(ALParam);
      ::SetWindowLongPtrW(AWindow, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
    }
    auto* Self =
        reinterpret_cast<TNativeSettingsWindow*>(::GetWindowLongPtrW(AWindow, GWLP_USERDATA));
    // Some messages arrive before WM_NCCREATE has stored the object; they get the default
    // handling.
    if (!Self) return ::DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
    switch (AMessage) {
      case WM_COMMAND: {
        const int Id = LOWORD(AWParam);
        const int Code = HIWORD(AWParam);
        // IDOK comes from a click on the button or from Enter, IDCANCEL from Escape.
        if (Id == IDOK) {
          Self->PressButton();
        } else if (Id == IDCANCEL) {
          Self->Close();
        } else if (Id == kSpinEditId && Code == EN_CHANGE) {
          // Runs for changes made by SetSpinText as well as for typing. The text is passed as it
          // stands, so it may be empty or out of range.
          if (Self->FEvents.OnSpinChange) Self->FEvents.OnSpinChange(Self->SpinText());
        } else if (Id == kSpinEditId && Code == EN_KILLFOCUS) {
          const std::string Text = Self->SpinText();
          const int Value = ReadSpinText(Text);
          // Compares text, not numbers, so "007" is rewritten as "7" and "200" as "120", while
          // "15" is left alone and causes no further EN_CHANGE.
          if (std::to_string(std::clamp(Value, kMinimum, kMaximum)) != Text)
            Self->SetSpinValue(Value);
        }
        return 0;
      }
      case WM_NOTIFY: {
        auto* Header = reinterpret_cast<NMHDR*>(ALParam);
        if (Header->idFrom == kSpinArrowsId && Header->code == UDN_DELTAPOS) {
          // The arrows point the other way round from the values.
          Self->Step(-reinterpret_cast<NMUPDOWN*>(ALParam)->iDelta);
          // Nonzero keeps the up-down control from moving its own position; the edit text is the
          // only value.
          return 1;
        }
        return 0;
      }
      case WM_CLOSE:
        Self->Close();
        return 0;
      case WM_ACTIVATE:
        // The control that had the keyboard gets it back with the window.
        if (LOWORD(AWParam) == WA_INACTIVE) {
          // Remembered for the next activation; the IsWindow test below covers a control destroyed
          // in between.
          Self->FFocus = ::GetFocus();
        } else if (Self->FFocus && ::IsWindow(Self->FFocus)) {
          ::SetFocus(Self->FFocus);
        }
        return 0;
      // Reached however the window is destroyed. Clearing both handles stops later use of a dead
      // window, as filter or as owner of error boxes, and the quit message ends FLoop.Run.
      case WM_DESTROY:
        Self->FOwnerSlot = nullptr;
        Self->FWindow = nullptr;
        ::PostQuitMessage(0);
        return 0;
      default:
        return ::DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
    }
  }

  TMessageLoop& FLoop;
  TSettingsWindowEvents FEvents;
  HFONT FFont = nullptr;
  HWND FWindow = nullptr;
  HWND FButton = nullptr;
  HWND FEdit = nullptr;
  HWND FArrows = nullptr;
  HWND FFocus = nullptr;
  // Refers to a field of the desktop, which must therefore outlive this window.
  HWND& FOwnerSlot;
  bool FClosed = false;
};

class TNativeDesktop final : public IDesktop {
 public:
  explicit TNativeDesktop(std::string ATitle) : FTitle(std::move(ATitle)) {
    // Registers the up-down class, without which creating the arrows would fail.
    INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&Controls);
  }
  IEventLoop& Loop() override { return FLoop; }
  std::unique_ptr<ISettingsWindow> CreateSettingsWindow(TSettingsWindowEvents AEvents) override {
    // The window keeps references to FLoop and FWindow. The one slot holds one window, so a second
    // would overwrite the first as owner of error boxes.
    return std::make_unique<TNativeSettingsWindow>(FLoop, FTitle, std::move(AEvents), FWindow);
  }
  void ShowError(const std::string& AText) override {
    // Owned by the settings window, which stays disabled meanwhile: no
    // click reaches it while the failing handler waits for the box.
    ::MessageBoxW(FWindow, Wide(AText).c_str(), Wide(FTitle).c_str(), MB_OK | MB_ICONERROR);
  }

 private:
  std::string FTitle;
  TMessageLoop FLoop;
  HWND FWindow = nullptr;  // the settings window, while it exists
};

}  // namespace

// The unnamed string is left untouched, and the result is never null.
std::unique_ptr<IDesktop> OpenDesktop(const std::string& ATitle, std::string&) {
  return std::make_unique<TNativeDesktop>(ATitle);
}

}  // namespace veltor::platform
