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

// How FormProc, a plain callback, reaches the form on ShowNativeFormDialog's stack. It is set only
// while that function runs.
Form* g_form = nullptr;

std::wstring TextOf(::HWND hwnd) {
  const int n = ::GetWindowTextLengthW(hwnd);
  // One character more than the text, because GetWindowTextW counts the terminator in the size it
  // is given. For five characters the buffer is six long, the call returns 5, and the resize drops
  // the terminator.
  std::wstring w(static_cast<std::size_t>(std::max(0, n)) + 1, L'\0');
  w.resize(static_cast<std::size_t>(std::max(0, ::GetWindowTextW(hwnd, w.data(), static_cast<int>(w.size())))));
  return w;
}

// Starts from a copy of the spec's fields, so that labels and choices carry over and only the
// answers change. The spec itself stays untouched, which lets a button's handler see the current
// values while Cancel still discards them.
std::vector<FormField> ValuesShown(const Form& f) {
  std::vector<FormField> values = f.spec->fields;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].choices.empty()) {
      const auto sel = static_cast<int>(::SendMessageW(f.fields[i], CB_GETCURSEL, 0, 0));
      // The list reports a negative index when nothing is selected; the earlier choice is then
      // kept.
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
  // For a child window the menu argument carries the control's id. The font has to be sent to each
  // control separately, since controls do not take it from their parent.
  const ::HWND c = ::CreateWindowExW(ex, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                     reinterpret_cast<::HMENU>(static_cast<std::intptr_t>(id)), State().instance,
                                     nullptr);
  ::SendMessageW(c, WM_SETFONT, reinterpret_cast<::WPARAM>(State().font), FALSE);
  return c;
}

// Sizes at 96 DPI, scaled to the DPI of the font.
int Scaled(int v) { return ::MulDiv(v, static_cast<int>(State().font_dpi), 96); }

// The widest of these texts in the form's font.
int WidestText(::HWND window, const std::vector<std::wstring>& texts) {
  int widest = 0;
  if (const ::HDC dc = ::GetDC(window)) {
    const ::HGDIOBJ old = ::SelectObject(dc, State().font);
    for (const std::wstring& t : texts) widest = std::max(widest, DrawnTextWidth(dc, t));
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
  }
  return widest;
}

int LineHeight(::HWND window) {
  ::TEXTMETRICW tm{};
  if (const ::HDC dc = ::GetDC(window)) {
    const ::HGDIOBJ old = ::SelectObject(dc, State().font);
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
  }
  return static_cast<int>(tm.tmHeight);
}

// Lays out the form at the font's DPI: the labels' column as wide as the widest label,
// the fields as wide as the widest choice, the buttons as their texts; returns the
// client height used.
int Build(Form& f) {
  const int gap = Scaled(8);
  const int line = std::max(Scaled(24), LineHeight(f.window) + Scaled(10));
  const int button_h = line + Scaled(4);
  const int pad = Scaled(24);  // a button's text and its frame
  const std::vector<FormField>& fields = f.spec->fields;
  std::vector<std::wstring> labels, choices;
  for (const FormField& field : fields) {
    labels.push_back(FromCp1251(field.label));
    for (const std::string& c : field.choices) choices.push_back(FromCp1251(c));
    if (field.choices.empty()) choices.push_back(FromCp1251(field.text));
  }
  const int label_w = std::max(Scaled(150), WidestText(f.window, labels) + Scaled(8));
  const int field_w = std::max(Scaled(260), WidestText(f.window, choices) + ::GetSystemMetrics(SM_CXVSCROLL) + Scaled(16));
  const int ok_w = std::max(Scaled(90), WidestText(f.window, {FromCp1251(DialogButtons().ok),
                                                             FromCp1251(DialogButtons().cancel)}) + pad);
  int extra_w = 0;
  for (const FormButton& b : f.spec->buttons) extra_w += WidestText(f.window, {FromCp1251(b.label)}) + pad + gap;
  const int width = std::max({gap * 3 + label_w + field_w, extra_w + gap, 2 * ok_w + 3 * gap});
  f.width = width;
  int y = gap;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FormField& field = fields[i];
    const int id = kFirstFieldId + static_cast<int>(i);
    Child(f.window, L"STATIC", labels[i], SS_LEFT | SS_CENTERIMAGE, -1, gap, y, label_w, line);
    ::HWND control = nullptr;
    const int field_x = 2 * gap + label_w;
    const int this_w = width - field_x - gap;
    if (!field.choices.empty()) {
      control = Child(f.window, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, id, field_x, y, this_w,
                      line * 12);
      for (const std::string& c : field.choices)
        ::SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<::LPARAM>(FromCp1251(c).c_str()));
      const int chosen = field.chosen >= 0 && field.chosen < static_cast<int>(field.choices.size()) ? field.chosen : 0;
      ::SendMessageW(control, CB_SETCURSEL, static_cast<::WPARAM>(chosen), 0);
    } else {
      control = Child(f.window, L"EDIT", FromCp1251(field.text), ES_AUTOHSCROLL | WS_TABSTOP, id, field_x, y, this_w,
                      line, WS_EX_CLIENTEDGE);
    }
    f.fields.push_back(control);
    y += line + gap / 2;
  }
  y += gap / 2;
  int x = gap;
  for (std::size_t i = 0; i < f.spec->buttons.size(); ++i) {
    const std::wstring label = FromCp1251(f.spec->buttons[i].label);
    const int w = WidestText(f.window, {label}) + pad;
    f.buttons.push_back(Child(f.window, L"BUTTON", label, BS_PUSHBUTTON | WS_TABSTOP,
                              kFirstButtonId + static_cast<int>(i), x, y, w, button_h));
    f.background.push_back(f.spec->buttons[i].in_background ? std::make_unique<BackgroundAction>() : nullptr);
    x += w + gap;
  }
  if (!f.spec->buttons.empty()) y += button_h + gap;
  f.message = Child(f.window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, -1, gap, y, width - 2 * gap, line * 2);
  y += line * 2 + gap;
  Child(f.window, L"BUTTON", FromCp1251(DialogButtons().ok), BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK,
        width - 2 * (ok_w + gap), y, ok_w, button_h);
  Child(f.window, L"BUTTON", FromCp1251(DialogButtons().cancel), BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL,
        width - ok_w - gap, y, ok_w, button_h);
  return y + button_h + gap;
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
  GiveProgramIcon(f.window, owner_native);
  const int client_h = Build(f);
  ::RECT frame{0, 0, f.width, client_h};
  ::AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
  // Centred over the owner, or on the screen, inside the work area.
  const int fw = frame.right - frame.left;
  const int fh = frame.bottom - frame.top;
  const ::POINT at = CentredOn(owner_native, fw, fh);
  ::SetWindowPos(f.window, nullptr, at.x, at.y, fw, fh, SWP_NOZORDER);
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
