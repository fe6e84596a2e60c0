// platform/archive_view.h over the Win32 API: an owned top-level window with a search
// field and the open button above a report list view. The rows are kept with a lower-
// case copy of their texts; each change of the search field refills the list with the
// rows that hold it. Rows are drawn green (success) or red through the list's custom
// drawing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/archive_view.h"
#include "platform/ui_win32_internal.h"

namespace platform {
namespace detail {
namespace {

// Clear of IDOK and IDCANCEL, which the keyboard handling sends for Enter and Escape.
constexpr int kSearchId = 10;
constexpr int kOpenId = 11;
constexpr int kListId = 12;
constexpr int kColumns = 4;

// One message as the view keeps it, already converted from code page 1251 so that filtering,
// drawing and copying never convert again.
struct Row {
  std::wstring cells[kColumns];
  std::wstring message;  // the text as it is, line breaks CR LF
  std::wstring lower;  // every cell, lower case, for the search
  bool success = false;
};

struct View {
  ::HWND window = nullptr;
  ::HWND search = nullptr;
  ::HWND open = nullptr;
  ::HWND list = nullptr;
  // The main window this view was made for; ShowArchiveView compares it to decide whether the
  // window can be reused.
  Control* owner = nullptr;
  std::vector<Row> rows;
  std::function<void()> open_file;
};

// ShowArchiveView enters through OnGui before it touches this object, and ViewProc runs on the
// thread that made the window, so the state needs no lock.
View& TheView() {
  static View view;
  return view;
}

// CharLowerBuffW works in place on a counted length, so the string keeps its size.
std::wstring Lower(std::wstring s) {
  if (!s.empty()) ::CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// The buffer has room for the terminator, which GetWindowTextW counts in its limit but not in its
// result: for "abc" the length is 3, the buffer 4, the copy returns 3 and the string is cut to 3.
// The max calls keep a negative value from turning into a huge size.
std::wstring TextOf(::HWND hwnd) {
  const int n = ::GetWindowTextLengthW(hwnd);
  std::wstring w(static_cast<std::size_t>(std::max(0, n)) + 1, L'\0');
  w.resize(static_cast<std::size_t>(std::max(0, ::GetWindowTextW(hwnd, w.data(), static_cast<int>(w.size())))));
  return w;
}

// The list shows the rows whose texts hold what the search field holds.
void Filter(View& v) {
  // The needle is lowered the same way as Row::lower, which makes the search ignore case.
  // Redrawing is off during the refill so that the list does not repaint for each row.
  const std::wstring needle = Lower(TextOf(v.search));
  ::SendMessageW(v.list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(v.list, LVM_DELETEALLITEMS, 0, 0);
  int shown = 0;
  for (std::size_t r = 0; r < v.rows.size(); ++r) {
    Row& row = v.rows[r];
    // An empty needle skips the test and shows every row.
    if (!needle.empty() && row.lower.find(needle) == std::wstring::npos) continue;
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = shown;
    item.pszText = row.cells[0].data();
    // The list position and the row index differ once rows are filtered out: if only rows 2 and 5
    // match, they become items 0 and 1. The row index travels in lParam, where CustomDraw and
    // CopySelected pick it up.
    item.lParam = static_cast<::LPARAM>(r);
    const int at = static_cast<int>(::SendMessageW(v.list, LVM_INSERTITEMW, 0, reinterpret_cast<::LPARAM>(&item)));
    for (int c = 1; c < kColumns; ++c) {
      LVITEMW sub{};
      sub.iSubItem = c;
      sub.pszText = row.cells[c].data();
      ::SendMessageW(v.list, LVM_SETITEMTEXTW, static_cast<::WPARAM>(at), reinterpret_cast<::LPARAM>(&sub));
    }
    ++shown;
  }
  ::SendMessageW(v.list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(v.list, nullptr, TRUE);
}

// With a client width of 640 the search field gets 640 - 18 - 160 = 462 pixels from x = 6, the
// button starts at 474 and ends at 634, and the list begins at y = 36. In a narrow window the
// widths stop at 0 and the button stays at the left gap.
void Layout(View& v) {
  ::RECT r{};
  ::GetClientRect(v.window, &r);
  constexpr int kGap = 6;
  constexpr int kLine = 24;
  constexpr int kButton = 160;
  const int w = r.right;
  const int h = r.bottom;
  ::MoveWindow(v.search, kGap, kGap, std::max(0, w - 3 * kGap - kButton), kLine, TRUE);
  ::MoveWindow(v.open, std::max(kGap, w - kGap - kButton), kGap, kButton, kLine, TRUE);
  ::MoveWindow(v.list, kGap, 2 * kGap + kLine, std::max(0, w - 2 * kGap), std::max(0, h - 3 * kGap - kLine), TRUE);
}

LRESULT CustomDraw(const View& v, ::NMLVCUSTOMDRAW* cd) {
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Without this answer the list sends no per-item stage and the colours below are never set.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      const auto r = static_cast<std::size_t>(cd->nmcd.lItemlParam);
      // An index outside the rows leaves the list's own text colour.
      if (r < v.rows.size()) cd->clrText = v.rows[r].success ? RGB(0, 128, 0) : RGB(192, 0, 0);
      return CDRF_DODEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

// Ctrl+C in the list: the selected message's text goes to the clipboard.
void CopySelected(const View& v) {
  // Starting from -1 searches from the first item; the list is single-selection, so there is at
  // most one hit.
  const int item = static_cast<int>(::SendMessageW(v.list, LVM_GETNEXTITEM, static_cast<::WPARAM>(-1), LVNI_SELECTED));
  if (item < 0) return;
  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  if (!::SendMessageW(v.list, LVM_GETITEMW, 0, reinterpret_cast<::LPARAM>(&it))) return;
  const auto r = static_cast<std::size_t>(it.lParam);
  // The clipboard is opened as the last test, so that no early return leaves it open.
  if (r >= v.rows.size() || !::OpenClipboard(v.window)) return;
  const std::wstring& text = v.rows[r].message;
  // The size counts the terminator that CF_UNICODETEXT requires: 5 characters take 12 bytes. The
  // text is Row::message, which keeps the line breaks that the list cell has lost.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (::HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    std::memcpy(::GlobalLock(mem), text.c_str(), bytes);
    ::GlobalUnlock(mem);
    ::EmptyClipboard();
    // After a successful call the system owns the memory and it must not be freed here; only a
    // refused block is still ours.
    if (::SetClipboardData(CF_UNICODETEXT, mem) == nullptr) ::GlobalFree(mem);
  }
  ::CloseClipboard();
}

LRESULT CALLBACK ViewProc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l) {
  View& v = TheView();
  // While CreateWindowExW is still running in Make, v.window is null, so the creation messages
  // take this path and never reach a half-built view.
  if (hwnd != v.window) return ::DefWindowProcW(hwnd, msg, w, l);
  switch (msg) {
    case WM_SIZE:
      Layout(v);
      return 0;
    case WM_COMMAND:
      // DestroyWindow delivers WM_NCDESTROY before it returns, so the view is already reset here.
      // The two tests below compare other ids and do not match.
      if (LOWORD(w) == IDCANCEL) ::DestroyWindow(hwnd);  // Escape
      if (LOWORD(w) == kSearchId && HIWORD(w) == EN_CHANGE) Filter(v);
      if (LOWORD(w) == kOpenId && HIWORD(w) == BN_CLICKED && v.open_file) {
        // Fill assigns v.open_file and WM_NCDESTROY clears it; either would destroy the function
        // while it is running, so a copy is called.
        const auto open_file = v.open_file;  // the view may be refilled meanwhile
        open_file();
      }
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const ::NMHDR*>(l);
      if (header->hwndFrom == v.list && header->code == NM_CUSTOMDRAW)
        return CustomDraw(v, reinterpret_cast<::NMLVCUSTOMDRAW*>(l));
      // The high bit of GetKeyState tells that Ctrl is held down.
      if (header->hwndFrom == v.list && header->code == LVN_KEYDOWN &&
          reinterpret_cast<const ::NMLVKEYDOWN*>(l)->wVKey == 'C' && (::GetKeyState(VK_CONTROL) & 0x8000) != 0)
        CopySelected(v);
      break;
    }
    case WM_NCDESTROY:
      // This is the last message the window gets. Clearing the handles here makes
      // ArchiveViewMessage pass messages by and lets the next ShowArchiveView build a new window.
      v = View{};
      break;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, w, l);
}

::HWND Child(::HWND parent, const wchar_t* cls, DWORD style, int id, DWORD ex = 0) {
  // Controls start with no size, and Layout places them. For a child window the menu argument
  // carries the control id that WM_COMMAND reports.
  const ::HWND c = ::CreateWindowExW(ex, cls, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 0, 0, parent,
                                     reinterpret_cast<::HMENU>(static_cast<std::uintptr_t>(id)), State().instance, nullptr);
  ::SendMessageW(c, WM_SETFONT, reinterpret_cast<::WPARAM>(State().font), FALSE);
  return c;
}

// Creates the window hidden and without content; ShowArchiveView calls Fill and then shows it.
bool Make(View& v, Control* owner) {
  v.owner = owner;
  v.window = ::CreateWindowExW(0, kArchiveViewClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                               CW_USEDEFAULT, 640, 400, owner->native, nullptr, State().instance, nullptr);
  if (v.window == nullptr) return false;
  v.search = Child(v.window, L"EDIT", ES_AUTOHSCROLL, kSearchId, WS_EX_CLIENTEDGE);
  v.open = Child(v.window, L"BUTTON", BS_PUSHBUTTON, kOpenId);
  v.list = Child(v.window, WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL, kListId, WS_EX_CLIENTEDGE);
  // No grid lines: with them Wine draws the cells one column off.
  ::SendMessageW(v.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  // The icon still belongs to the main window; it is only shared and not destroyed with the view.
  const ::HICON icon = reinterpret_cast<::HICON>(::SendMessageW(owner->native, WM_GETICON, ICON_SMALL, 0));
  if (icon != nullptr) ::SendMessageW(v.window, WM_SETICON, ICON_SMALL, reinterpret_cast<::LPARAM>(icon));
  Layout(v);
  return true;
}

// Also runs on a view that is already open, so it replaces the columns, rows and callback. The
// search text is left alone and goes on filtering the new rows.
void Fill(View& v, const ArchiveViewContent& content) {
  ::SetWindowTextW(v.window, FromCp1251(content.title).c_str());
  const std::wstring hint = FromCp1251(content.search_hint);
  ::SendMessageW(v.search, EM_SETCUEBANNER, TRUE, reinterpret_cast<::LPARAM>(hint.c_str()));
  ::SetWindowTextW(v.open, FromCp1251(content.open_file_label).c_str());
  v.open_file = content.open_file;

  // Column 0 is deleted until the list reports that none is left.
  while (::SendMessageW(v.list, LVM_DELETECOLUMN, 0, 0)) {
  }
  static constexpr int kWidths[kColumns] = {130, 80, 120, 280};
  for (int c = 0; c < kColumns; ++c) {
    // Missing headings become empty ones, so the list has kColumns columns whatever the content
    // supplies.
    std::wstring heading = c < static_cast<int>(content.columns.size())
                               ? FromCp1251(content.columns[static_cast<std::size_t>(c)])
                               : std::wstring();
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.cx = kWidths[c];
    col.pszText = heading.data();
    col.iSubItem = c;
    ::SendMessageW(v.list, LVM_INSERTCOLUMNW, static_cast<::WPARAM>(c), reinterpret_cast<::LPARAM>(&col));
  }

  v.rows.clear();
  v.rows.reserve(content.rows.size());
  for (const ArchiveViewRow& in : content.rows) {
    Row row;
    row.cells[0] = FromCp1251(in.time);
    row.cells[1] = FromCp1251(in.verdict);
    row.cells[2] = FromCp1251(in.check);
    // A list line holds one line of text: the message's line breaks show as spaces.
    row.message = PaneTextFromCp1251(in.text);
    row.cells[3] = FromCp1251(in.text);
    std::replace(row.cells[3].begin(), row.cells[3].end(), L'\r', L' ');
    std::replace(row.cells[3].begin(), row.cells[3].end(), L'\n', L' ');
    // The line break after each cell keeps a match from running over two cells: "ab" and "cd" give
    // "ab\ncd\n", in which "bc" is not found. Breaks inside the message are spaces by now, so
    // "a\r\nb" is searched as "a", two spaces, "b".
    for (const std::wstring& cell : row.cells) row.lower += Lower(cell) + L'\n';
    row.success = in.success;
    v.rows.push_back(std::move(row));
  }
  Filter(v);
  // The newest message is the current one.
  if (!v.rows.empty()) {
    // Item 0 is a list position: with a search text in force it is the first matching row.
    LVITEMW state{};
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    state.state = LVIS_FOCUSED | LVIS_SELECTED;
    ::SendMessageW(v.list, LVM_SETITEMSTATE, 0, reinterpret_cast<::LPARAM>(&state));
  }
}

}  // namespace

// True means that the message has been handled and must not be dispatched again. Escape arrives in
// ViewProc as IDCANCEL by this way.
bool ArchiveViewMessage(::MSG& m) {
  const View& v = TheView();
  if (v.window == nullptr || (m.hwnd != v.window && !::IsChild(v.window, m.hwnd))) return false;
  // Tab moves between the search field, the button and the list.
  return ::IsDialogMessageW(v.window, &m) != 0;
}

// Must succeed before the first ShowArchiveView, since Make creates its window from this class.
bool RegisterArchiveViewClass(::HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ViewProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // A system colour is passed as its index plus one, so that index 0 is not taken for a null
  // brush.
  wc.hbrBackground = reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kArchiveViewClass;
  return ::RegisterClassExW(&wc) != 0;
}

}  // namespace detail

using namespace detail;

bool ShowArchiveView(HWND owner, const ArchiveViewContent& content) {
  return OnGui(false, [&] {
    if (!Alive(owner) || owner->main == nullptr || !Alive(owner->main)) return false;
    View& v = TheView();
    // A view of another main window is rebuilt instead of moved over. The destruction clears
    // v.window at once, which the next line relies on.
    if (v.window != nullptr && v.owner != owner->main) ::DestroyWindow(v.window);  // resets the view
    if (v.window == nullptr && !Make(v, owner->main)) return false;
    Fill(v, content);
    ::ShowWindow(v.window, ::IsIconic(v.window) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(v.window);
    ::SetFocus(v.list);
    return true;
  });
}

}  // namespace platform
