// The form dialog over the Win32 API: a window of its own class built at run time, a
// label and a drop-down list or a line edit per field, the extra buttons, a message
// line, OK and Cancel. Modal: the owner is disabled while the form's own message loop
// runs (calls from other threads still run in it).
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/form_dialog.h"
#include "platform/ui_common.h"
#include "platform/win32/ui_internal.h"

namespace platform {
namespace detail {
namespace {

constexpr int kFirstButtonId = 100;  // the extra buttons: 100, 101, ...
constexpr int kFirstFieldId = 200;
constexpr ::UINT_PTR kPollTimer = 1;  // brings the results of actions run in the background

// The form being shown; forms do not nest (the owner is disabled).
struct Form {
  FormSpec* spec = nullptr;
  ::HWND window = nullptr;
  std::vector<::HWND> fields;  // a combo box or an edit per field
  ::HWND message = nullptr;
  int width = 0;  // of the client area, as laid out
  bool done = false;
  bool accepted = false;
  // The extra buttons, and the actions of those that run in the background.
  std::vector<::HWND> buttons;
  std::vector<std::unique_ptr<BackgroundAction>> background;
};

Form* g_form = nullptr;

std::wstring TextOf(::HWND hwnd) {
  const int n = ::GetWindowTextLengthW(hwnd);
  std::wstring w(static_cast<std::size_t>(std::max(0, n)) + 1, L'\0');
  w.resize(static_cast<std::size_t>(std::max(0, ::GetWindowTextW(hwnd, w.data(), static_cast<int>(w.size())))));
  return w;
}

std::vector<FormField> ValuesShown(const Form& f) {
  std::vector<FormField> values = f.spec->fields;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].choices.empty()) {
      const auto sel = static_cast<int>(::SendMessageW(f.fields[i], CB_GETCURSEL, 0, 0));
      if (sel >= 0) values[i].chosen = sel;
    } else {
      values[i].text = ToCp1251(TextOf(f.fields[i]));
    }
  }
  return values;
}

LRESULT CALLBACK FormProc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l) {
  Form* f = g_form;
  if (f == nullptr || hwnd != f->window) return ::DefWindowProcW(hwnd, msg, w, l);
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(w);
      if (HIWORD(w) != BN_CLICKED) return 0;
      if (id == IDOK || id == IDCANCEL) {
        f->accepted = id == IDOK;
        f->done = true;
      } else if (id >= kFirstButtonId && id < kFirstButtonId + static_cast<int>(f->spec->buttons.size())) {
        const auto i = static_cast<std::size_t>(id - kFirstButtonId);
        const FormButton& b = f->spec->buttons[i];
        if (b.in_background) {
          if (!f->background[i]->Start(b.on_click, ValuesShown(*f))) return 0;
          ::EnableWindow(f->buttons[i], FALSE);
          ::SetWindowTextW(f->message, FromCp1251(b.busy_text).c_str());
          ::SetTimer(hwnd, kPollTimer, 50, nullptr);
        } else if (b.on_click) {
          ::SetWindowTextW(f->message, FromCp1251(b.on_click(ValuesShown(*f))).c_str());
        }
      }
      return 0;
    }
    case WM_TIMER:
      if (w == kPollTimer) {
        for (std::size_t i = 0; i < f->background.size(); ++i) {
          if (!f->background[i]) continue;
          if (std::optional<std::string> result = f->background[i]->Take()) {
            ::SetWindowTextW(f->message, FromCp1251(*result).c_str());
            ::EnableWindow(f->buttons[i], TRUE);
          }
        }
      }
      return 0;
    case WM_CLOSE:
      f->done = true;
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, w, l);
  }
}

::HWND Child(::HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id, int x, int y, int w,
             int h, DWORD ex = 0) {
  const ::HWND c = ::CreateWindowExW(ex, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                     reinterpret_cast<::HMENU>(static_cast<std::intptr_t>(id)), State().instance,
                                     nullptr);
  ::SendMessageW(c, WM_SETFONT, reinterpret_cast<::WPARAM>(State().font), FALSE);
  return c;
}

// Lays out the form, its width set by its widest label; returns the client height used.
int Build(Form& f) {
  constexpr int kGap = 8;
  constexpr int kFieldW = 260;
  constexpr int kLine = 24;
  constexpr int kButtonW = 90;
  const std::vector<FormField>& fields = f.spec->fields;
  // The labels' column is as wide as the widest label, so that none is cut.
  int label_w = 150;
  if (const ::HDC dc = ::GetDC(f.window)) {
    const ::HGDIOBJ old = ::SelectObject(dc, State().font);
    for (const FormField& field : fields) {
      const std::wstring label = FromCp1251(field.label);
      ::SIZE size{};
      ::GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &size);
      label_w = std::max(label_w, static_cast<int>(size.cx) + 8);
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(f.window, dc);
  }
  const int width = kGap * 3 + label_w + kFieldW;
  f.width = width;
  int y = kGap;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FormField& field = fields[i];
    const int id = kFirstFieldId + static_cast<int>(i);
    Child(f.window, L"STATIC", FromCp1251(field.label), SS_LEFT | SS_CENTERIMAGE, -1, kGap, y, label_w, kLine);
    ::HWND control = nullptr;
    if (!field.choices.empty()) {
      control = Child(f.window, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, id, 2 * kGap + label_w, y,
                      kFieldW, kLine * 12);
      for (const std::string& c : field.choices)
        ::SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<::LPARAM>(FromCp1251(c).c_str()));
      const int chosen = field.chosen >= 0 && field.chosen < static_cast<int>(field.choices.size()) ? field.chosen : 0;
      ::SendMessageW(control, CB_SETCURSEL, static_cast<::WPARAM>(chosen), 0);
    } else {
      control = Child(f.window, L"EDIT", FromCp1251(field.text), ES_AUTOHSCROLL | WS_TABSTOP, id, 2 * kGap + label_w, y,
                      kFieldW, kLine, WS_EX_CLIENTEDGE);
    }
    f.fields.push_back(control);
    y += kLine + kGap / 2;
  }
  y += kGap / 2;
  int x = kGap;
  for (std::size_t i = 0; i < f.spec->buttons.size(); ++i) {
    const std::wstring label = FromCp1251(f.spec->buttons[i].label);
    f.buttons.push_back(Child(f.window, L"BUTTON", label, BS_PUSHBUTTON | WS_TABSTOP,
                              kFirstButtonId + static_cast<int>(i), x, y, kButtonW + 40, kLine + 4));
    f.background.push_back(f.spec->buttons[i].in_background ? std::make_unique<BackgroundAction>() : nullptr);
    x += kButtonW + 40 + kGap;
  }
  if (!f.spec->buttons.empty()) y += kLine + 4 + kGap;
  f.message = Child(f.window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, -1, kGap, y, width - 2 * kGap, kLine * 2);
  y += kLine * 2 + kGap;
  Child(f.window, L"BUTTON", FromCp1251(DialogButtons().ok), BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK,
        width - 2 * (kButtonW + kGap), y, kButtonW, kLine + 4);
  Child(f.window, L"BUTTON", FromCp1251(DialogButtons().cancel), BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL,
        width - kButtonW - kGap, y, kButtonW, kLine + 4);
  return y + kLine + 4 + kGap;
}

}  // namespace

bool ShowNativeFormDialog(HWND owner, FormSpec& spec) {
  const ::HWND owner_native = Alive(owner) ? owner->main->native : nullptr;
  Form f;
  f.spec = &spec;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  f.window = ::CreateWindowExW(WS_EX_DLGMODALFRAME, kFormClass, FromCp1251(spec.title).c_str(), style, 0, 0, 0, 0,
                               owner_native, nullptr, State().instance, nullptr);
  if (f.window == nullptr) return false;
  Form* outer = std::exchange(g_form, &f);
  const int client_h = Build(f);
  ::RECT frame{0, 0, f.width, client_h};
  ::AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
  // Centred over the owner, or on the screen.
  ::RECT over{};
  if (owner_native != nullptr) ::GetWindowRect(owner_native, &over);
  else ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
  const int fw = frame.right - frame.left;
  const int fh = frame.bottom - frame.top;
  ::SetWindowPos(f.window, nullptr, over.left + (over.right - over.left - fw) / 2,
                 over.top + (over.bottom - over.top - fh) / 2, fw, fh, SWP_NOZORDER);
  if (owner_native != nullptr) ::EnableWindow(owner_native, FALSE);
  ::ShowWindow(f.window, SW_SHOW);
  if (!f.fields.empty()) ::SetFocus(f.fields.front());

  MSG m{};
  while (!f.done) {
    const BOOL got = ::GetMessageW(&m, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) ::PostQuitMessage(static_cast<int>(m.wParam));  // for the outer loop
      break;
    }
    // Enter is OK (on an extra button: that button) and Escape is Cancel.
    const int focus_id = ::GetDlgCtrlID(m.hwnd);
    const bool on_extra = focus_id >= kFirstButtonId && focus_id < kFirstFieldId;
    if (m.message == WM_KEYDOWN && (m.hwnd == f.window || ::IsChild(f.window, m.hwnd)) &&
        ((m.wParam == VK_RETURN && !on_extra) || m.wParam == VK_ESCAPE)) {
      const bool dropped = ::SendMessageW(m.hwnd, CB_GETDROPPEDSTATE, 0, 0) != 0;
      if (!dropped) {
        ::SendMessageW(f.window, WM_COMMAND, MAKEWPARAM(m.wParam == VK_RETURN ? IDOK : IDCANCEL, BN_CLICKED), 0);
        continue;
      }
    }
    if (::IsDialogMessageW(f.window, &m)) continue;
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }

  ::KillTimer(f.window, kPollTimer);
  const bool accepted = f.accepted;
  if (accepted) spec.fields = ValuesShown(f);
  if (owner_native != nullptr) ::EnableWindow(owner_native, TRUE);
  ::DestroyWindow(f.window);
  g_form = outer;
  if (owner_native != nullptr) ::SetForegroundWindow(owner_native);
  return accepted;
}

bool RegisterFormClass(::HINSTANCE instance) {
  return RegisterControlClass(instance, kFormClass, FormProc, IDC_ARROW, reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1));
}

}  // namespace detail
}  // namespace platform
