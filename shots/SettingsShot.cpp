// Draws the filter's settings window as a host lays it out and saves a picture of it:
// the trackbars and checkboxes of the module's table with their labels, ranges and
// defaults, then the module's own four buttons (message 0x467), with one step keyed in
// so that the title shows the step count. Runs under Wine (or on Windows):
//
//   tolvane_shot.exe MODULE OUTPUT.png
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "host/Buttons.h"
#include "host/standin/Host.h"

namespace {

// The host's layout, in client coordinates. The module puts its buttons at left 206,
// tops 157 to 217 for the version text given below; the checkboxes sit on the same rows.
constexpr int ClientWidth = 316;
constexpr int ClientHeight = 243;
constexpr int RowTop = 8;
constexpr int RowSpacing = 22;
constexpr int CheckTop = 157;
constexpr int CheckSpacing = 20;
constexpr char HostVersion[] = "1.00";
constexpr UINT CreateControlsMessage = 0x467;
constexpr int RecordButtonId = host::RecordButton;

host::Host* editor = nullptr;

// The host hands every message of the settings window to the filter first.
LRESULT CALLBACK SettingsProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (editor != nullptr) {
    editor->WndProc(window, message, static_cast<uint32_t>(wparam), static_cast<int32_t>(lparam));
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND Child(HWND parent, DWORD exStyle, const char* className, const char* text, DWORD style, int x,
           int y, int width, int height, HFONT font) {
  HWND control =
      CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                      parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  return control;
}

// One row a trackbar: its label, the bar and the value, as the table gives them.
void AddHostControls(HWND window, const FilterTable& table, HFONT font) {
  for (int i = 0; i < table.TrackCount; ++i) {
    const int y = RowTop + i * RowSpacing;
    Child(window, 0, "STATIC", table.TrackLabels[i], SS_LEFT, 8, y + 3, 60, 16, font);
    HWND bar = Child(window, 0, TRACKBAR_CLASSA, "", TBS_HORZ | TBS_NOTICKS, 68, y, 188, 22, font);
    SendMessageA(bar, TBM_SETRANGEMIN, FALSE, table.TrackMinima[i]);
    SendMessageA(bar, TBM_SETRANGEMAX, FALSE, table.TrackMaxima[i]);
    SendMessageA(bar, TBM_SETPOS, TRUE, table.TrackDefaults[i]);
    const std::string value = std::to_string(table.TrackDefaults[i]);
    Child(window, WS_EX_CLIENTEDGE, "EDIT", value.c_str(), ES_RIGHT, 258, y + 1, 48, 20, font);
  }
  for (int i = 0; i < table.CheckCount; ++i) {
    HWND box = Child(window, 0, "BUTTON", table.CheckLabels[i], BS_AUTOCHECKBOX, 10,
                     CheckTop + i * CheckSpacing, 192, 18, font);
    SendMessageA(box, BM_SETCHECK, table.CheckDefaults[i] != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

void Pump(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  MSG message;
  while (GetTickCount() - start < milliseconds) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    Sleep(10);
  }
}

// The window as it is on the screen, frame and title included, as RGB rows.
bool Capture(HWND window, std::vector<unsigned char>& rgb, int& width, int& height) {
  RECT rect;
  GetWindowRect(window, &rect);
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool copied = false;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != 0;
    GdiFlush();
    SelectObject(memory, old);
  }
  if (copied) {
    const int stride = (width * 3 + 3) & ~3;
    rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
      const auto* row = static_cast<const unsigned char*>(bits) + static_cast<size_t>(y) * stride;
      unsigned char* out = rgb.data() + static_cast<size_t>(y) * width * 3;
      for (int x = 0; x < width; ++x) {
        out[3 * x] = row[3 * x + 2];
        out[3 * x + 1] = row[3 * x + 1];
        out[3 * x + 2] = row[3 * x];
      }
    }
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return copied;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tolvane_shot MODULE OUTPUT.png\n");
    return 2;
  }
  FilterTable* table = host::LoadModule(argv[1]);
  if (table == nullptr) {
    std::fprintf(stderr, "tolvane_shot: cannot load %s\n", argv[1]);
    return 1;
  }
  host::Host host(table);
  host.VersionText = HostVersion;
  host.Init();

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSA wc{};
  wc.lpfnWndProc = SettingsProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "TolvaneShotSettings";
  RegisterClassA(&wc);
  // No system menu: under Wine its close box would come out as a plain letter.
  const DWORD style = WS_CAPTION;
  RECT frame{0, 0, ClientWidth, ClientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  HWND window =
      CreateWindowExA(0, wc.lpszClassName, table->Name, style, 24, 24, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "tolvane_shot: cannot create the window\n");
    return 1;
  }
  host.Live.Window = window;
  host.Live.Instance = GetModuleHandleA(argv[1]);
  editor = &host;

  // The host's own controls in the host's font, then the module's buttons.
  HFONT font = CreateFontW(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, PROOF_QUALITY,
                           FF_MODERN, L"ＭＳ Ｐゴシック");
  AddHostControls(window, *table, font);
  SendMessageA(window, CreateControlsMessage, 0, 0);
  HWND record = GetDlgItem(window, RecordButtonId);
  if (record == nullptr) {
    std::fprintf(stderr, "tolvane_shot: the module made no buttons\n");
    return 1;
  }
  SendMessageA(record, BM_CLICK, 0, 0);

  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  SetFocus(nullptr);
  UpdateWindow(window);
  Pump(700);
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASE);
  Pump(300);
  SendMessageA(window, WM_NCACTIVATE, TRUE, 0);  // an active title bar, as when in use
  Pump(100);

  std::vector<unsigned char> rgb;
  int width = 0;
  int height = 0;
  const bool captured = Capture(window, rgb, width, height);
  editor = nullptr;
  DestroyWindow(window);
  host.Exit();
  if (!captured) {
    std::fprintf(stderr, "tolvane_shot: cannot capture the window\n");
    return 1;
  }
  if (stbi_write_png(argv[2], width, height, 3, rgb.data(), width * 3) == 0) {
    std::fprintf(stderr, "tolvane_shot: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("tolvane_shot: %s, %dx%d\n", argv[2], width, height);
  return 0;
}
