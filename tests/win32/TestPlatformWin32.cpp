// The test platform over real windows. A message box blocks its caller, so a thread
// timer on the test's thread, which the box's modal loop dispatches, finds every
// message box of the thread, records its text, caption, owner and type, and closes it.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestPlatform.h"

namespace support {
namespace {

constexpr char SettingsClass[] = "TolvaneTestSettings";
constexpr char SeenProperty[] = "TolvaneTestSeen";
constexpr int MessageTextId = 0xFFFF;  // the static control holding a message box's text
constexpr int MessageIconId = 0x0440;  // the static control holding its icon
constexpr UINT ScanMilliseconds = 10;

// Every message box seen since the program started, in order, and how many captures are
// open; boxes shown with none open are closed all the same, and reported on stderr.
std::vector<ShownMessage> seenBoxes;
int openCaptures = 0;
std::vector<HWND> settingsWindows;

std::string TextOf(HWND window) {
  const int length = GetWindowTextLengthA(window);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int copied = GetWindowTextA(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

bool ShowsButton(HWND box, int id) {
  HWND button = GetDlgItem(box, id);
  return button != nullptr && IsWindowVisible(button);
}

bool IsDefaultButton(HWND button) {
  return button != nullptr && lstrcmpiA(ClassOf(button).c_str(), "Button") == 0 &&
         (GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// The id of the box's default button: the one Enter would press.
int DefaultButtonOf(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsWindowVisible(child) && IsDefaultButton(child)) return GetDlgCtrlID(child);
  }
  return IDOK;
}

// The MB_* type that gives the box's buttons, icon and default button.
unsigned TypeOf(HWND box) {
  struct ButtonSet {
    unsigned Type;
    std::vector<int> Ids;
  };
  const ButtonSet sets[] = {
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
      {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
      {MB_YESNO, {IDYES, IDNO}},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
      {MB_OKCANCEL, {IDOK, IDCANCEL}},
      {MB_OK, {IDOK}},
  };
  unsigned type = 0;
  std::vector<int> order;
  for (const ButtonSet& set : sets) {
    bool all = true;
    for (int id : set.Ids) all = all && ShowsButton(box, id);
    if (all) {
      type = set.Type;
      order = set.Ids;
      break;
    }
  }
  if (ShowsButton(box, IDHELP)) type |= MB_HELP;

  HWND iconControl = GetDlgItem(box, MessageIconId);
  if (iconControl != nullptr && IsWindowVisible(iconControl)) {
    const auto icon = reinterpret_cast<HICON>(SendMessageA(iconControl, STM_GETICON, 0, 0));
    const struct {
      LPCSTR Name;
      unsigned Type;
    } icons[] = {{IDI_HAND, MB_ICONHAND},
                 {IDI_QUESTION, MB_ICONQUESTION},
                 {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
                 {IDI_ASTERISK, MB_ICONASTERISK}};
    for (const auto& known : icons) {
      if (icon != nullptr && icon == LoadIconA(nullptr, known.Name)) type |= known.Type;
    }
  }

  for (size_t i = 1; i < order.size(); ++i) {
    if (IsDefaultButton(GetDlgItem(box, order[i])))
      type |= static_cast<unsigned>(i) * MB_DEFBUTTON2;
  }
  if (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) type |= MB_TOPMOST;
  return type;
}

// Records a message box of this thread once and closes it with its default button.
BOOL CALLBACK RecordBox(HWND window, LPARAM) {
  if (ClassOf(window) != "#32770" || GetPropA(window, SeenProperty) != nullptr) return TRUE;
  SetPropA(window, SeenProperty, reinterpret_cast<HANDLE>(1));
  HWND textControl = GetDlgItem(window, MessageTextId);
  ShownMessage shown{GetWindow(window, GW_OWNER),
                     textControl != nullptr ? TextOf(textControl) : std::string(), TextOf(window),
                     TypeOf(window)};
  if (openCaptures == 0) {
    std::fprintf(stderr, "tests: closed a message box no test was capturing: \"%s\"\n",
                 shown.Text.c_str());
  }
  seenBoxes.push_back(shown);
  EndDialog(window, DefaultButtonOf(window));
  return TRUE;
}

void CALLBACK ScanForBoxes(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), RecordBox, 0);
}

// The scan runs from the start, so a box nobody expected cannot hang a test.
const UINT_PTR scanTimer = SetTimer(nullptr, 0, ScanMilliseconds, ScanForBoxes);

}  // namespace

MessageCapture::MessageCapture() : first_(seenBoxes.size()) {
  (void)scanTimer;
  ++openCaptures;
}

MessageCapture::~MessageCapture() { --openCaptures; }

std::vector<ShownMessage> MessageCapture::Take() {
  std::vector<ShownMessage> shown(seenBoxes.begin() + static_cast<ptrdiff_t>(first_),
                                  seenBoxes.end());
  first_ = seenBoxes.size();
  return shown;
}

HWND MakeSettingsWindow(const char* title) {
  static const ATOM settingsClass = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = SettingsClass;
    return RegisterClassA(&wc);
  }();
  if (settingsClass == 0) return nullptr;
  HWND window = CreateWindowExA(0, SettingsClass, title, WS_OVERLAPPEDWINDOW, 0, 0, 400, 600,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window != nullptr) settingsWindows.push_back(window);
  return window;
}

void DestroySettingsWindow(HWND window) {
  for (size_t i = 0; i < settingsWindows.size(); ++i) {
    if (settingsWindows[i] == window) {
      settingsWindows.erase(settingsWindows.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  DestroyWindow(window);
}

std::string WindowText(HWND window) { return TextOf(window); }

std::vector<Control> Children(HWND parent) {
  std::vector<Control> controls;
  // Siblings run from the first created to the last.
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    controls.push_back({child, ClassOf(child), TextOf(child),
                        static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE)), rect.left,
                        rect.top, rect.right - rect.left, rect.bottom - rect.top,
                        static_cast<unsigned>(GetDlgCtrlID(child)),
                        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(child, GWLP_HINSTANCE))});
  }
  return controls;
}

void ResetPlatform() {
  while (!settingsWindows.empty()) DestroySettingsWindow(settingsWindows.back());
}

}  // namespace support
