// platform/band_view.h over the Win32 API: an owned top-level window with a virtual
// report list view (LVS_OWNERDATA: the list asks for the cells it draws) over a line for
// the note. The verdict cells are coloured through the list's custom drawing. Closing the
// view hides it, so it opens again where the operator left it; it goes with its owner.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/band_view.h"
#include "platform/win32/ui_internal.h"
#include "platform/window_placement.h"

namespace platform {
namespace detail {
namespace {

constexpr int kListId = 10;  // clear of IDOK and IDCANCEL (Enter and Escape)

// The row is kept twice: as it was given, for SetRows to compare against and GetBandViewState to
// hand back, and as UTF-16 cells, so that drawing converts nothing.
struct Row {
  BandViewRow row;
  std::vector<std::wstring> cells;
};

// The state of the one band view. A null window means there is none: WM_NCDESTROY puts every field
// back to these defaults, and ShowBandView then makes the window anew.
struct View {
  ::HWND window = nullptr;
  ::HWND list = nullptr;
  ::HWND note = nullptr;
  Control* owner = nullptr;
  ::WNDPROC list_proc = nullptr;  // the list view's own procedure, under ListProc
  std::vector<Row> rows;
  std::size_t columns = 0;
  std::size_t verdict_column = 0;
  // Gets the key of the picked row; while it is empty, Pick does nothing.
  std::function<void(std::uint64_t)> pick;
};

// Both window procedures and the public functions reach the same object here, so there is one view
// per process, whichever main window owns it.
View& TheView() {
  static View view;
  return view;
}

// Sizes at 96 DPI, scaled to the DPI of the font.
int Scaled(int v) { return ::MulDiv(v, static_cast<int>(State().font_dpi), 96); }

// A fresh device context holds the system font, so the program's font is selected before
// measuring. Without a context the result is 0, since the metrics start zeroed.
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

RECT Ours(const ::RECT& r) {
  return RECT{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
              static_cast<std::int32_t>(r.bottom)};
}

int TextWidth(::HWND window, const std::wstring& text) {
  int w = 0;
  if (const ::HDC dc = ::GetDC(window)) {
    const ::HGDIOBJ old = ::SelectObject(dc, State().font);
    w = DrawnTextWidth(dc, text);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
  }
  return w;
}

// The search starts before the first item (-1) and gives -1 when nothing is selected. The list is
// single-selection, so the first hit is the only one.
int Selected(const View& v) {
  return static_cast<int>(::SendMessageW(v.list, LVM_GETNEXTITEM, static_cast<::WPARAM>(-1), LVNI_SELECTED));
}

// Item -1 in the first message stands for all items, so the old focus and selection go before the
// new ones are set. A negative `item` only clears.
void Select(View& v, int item) {
  LVITEMW none{};
  none.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  ::SendMessageW(v.list, LVM_SETITEMSTATE, static_cast<::WPARAM>(-1), reinterpret_cast<::LPARAM>(&none));
  if (item < 0) return;
  LVITEMW state{};
  state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  state.state = LVIS_FOCUSED | LVIS_SELECTED;
  ::SendMessageW(v.list, LVM_SETITEMSTATE, static_cast<::WPARAM>(item), reinterpret_cast<::LPARAM>(&state));
  ::SendMessageW(v.list, LVM_ENSUREVISIBLE, static_cast<::WPARAM>(item), FALSE);
}

// With a gap of 6, a line height of 16 and a client area of 700 x 440, the note is 36 high and the
// list 688 x 386. The note then starts at 398 and ends at 434, leaving one gap below it.
void Layout(View& v) {
  ::RECT r{};
  ::GetClientRect(v.window, &r);
  const int gap = Scaled(6);
  // The note: up to two lines at the bottom.
  const int note_h = 2 * LineHeight(v.window) + Scaled(4);
  const int inner = std::max(0, static_cast<int>(r.right) - 2 * gap);
  // Three gaps: above the list, between list and note, and below the note. A window too small for
  // them gives a height of 0, not a negative one.
  const int list_h = std::max(0, static_cast<int>(r.bottom) - 3 * gap - note_h);
  ::MoveWindow(v.list, gap, gap, inner, list_h, TRUE);
  ::MoveWindow(v.note, gap, gap + list_h + gap, inner, note_h, TRUE);
  // The last column takes the width left.
  int used = 0;
  // Written as c + 1 < columns because columns - 1 would wrap round to a huge number when there
  // are no columns.
  for (std::size_t c = 0; c + 1 < v.columns; ++c)
    used += static_cast<int>(::SendMessageW(v.list, LVM_GETCOLUMNWIDTH, static_cast<::WPARAM>(c), 0));
  // Room for the vertical scroll bar is set aside even while it is hidden, so that its appearing
  // does not push the last column out of view.
  if (v.columns > 0)
    ::SendMessageW(v.list, LVM_SETCOLUMNWIDTH, static_cast<::WPARAM>(v.columns - 1),
                   std::max(Scaled(120), inner - used - ::GetSystemMetrics(SM_CXVSCROLL) - Scaled(4)));
  ::RedrawWindow(v.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Pick(View& v, int item) {
  // Selected gives -1 for no selection, so Enter in an empty list ends here.
  if (item < 0 || static_cast<std::size_t>(item) >= v.rows.size() || !v.pick) return;
  const auto pick = v.pick;  // the view may be refilled meanwhile
  // The key is passed by value, so the callback may replace the rows while it runs.
  pick(v.rows[static_cast<std::size_t>(item)].row.key);
}

void CopyToClipboard(const View& v, const std::wstring& text) {
  if (!::OpenClipboard(v.window)) return;
  // One character more than the text: the clipboard's Unicode format ends with a null.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (::HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    std::memcpy(::GlobalLock(mem), text.c_str(), bytes);
    ::GlobalUnlock(mem);
    ::EmptyClipboard();
    // Once the clipboard has taken the memory the system owns it, so it is freed here only when
    // the call failed.
    if (::SetClipboardData(CF_UNICODETEXT, mem) == nullptr) ::GlobalFree(mem);
  }
  ::CloseClipboard();
}

// The selected row's cells, tab-separated.
void CopySelected(const View& v) {
  const int item = Selected(v);
  if (item < 0 || static_cast<std::size_t>(item) >= v.rows.size()) return;
  const std::vector<std::wstring>& cells = v.rows[static_cast<std::size_t>(item)].cells;
  std::wstring line;
  // The tab goes before every cell but the first, so an empty cell keeps its place: "12", "" and
  // "ok" give 12, two tabs, ok.
  for (std::size_t c = 0; c < cells.size(); ++c) line += (c > 0 ? L"\t" : L"") + cells[c];
  CopyToClipboard(v, line);
}

// The note is set on every call, but the list is touched only when the rows differ. A refresh with
// the same rows therefore neither redraws the list nor moves the selection or the scroll position.
void SetRows(View& v, const std::vector<BandViewRow>& rows, const std::string& note) {
  ::SetWindowTextW(v.note, FromCp1251(note).c_str());
  bool same = rows.size() == v.rows.size();
  // The sizes are compared first, so the index stays within both vectors; the loop stops at the
  // first difference.
  for (std::size_t r = 0; same && r < rows.size(); ++r) same = rows[r] == v.rows[r].row;
  if (same) return;
  const int current = Selected(v);
  const bool had = current >= 0 && static_cast<std::size_t>(current) < v.rows.size();
  // The key is remembered rather than the index, since new rows can shift the old ones.
  const std::uint64_t key = had ? v.rows[static_cast<std::size_t>(current)].row.key : 0;
  v.rows.clear();
  for (const BandViewRow& in : rows) {
    Row row;
    row.row = in;
    for (const std::string& c : in.cells) row.cells.push_back(FromCp1251(c));
    v.rows.push_back(std::move(row));
  }
  ::SendMessageW(v.list, LVM_SETITEMCOUNT, static_cast<::WPARAM>(v.rows.size()), LVSICF_NOSCROLL);
  // The selection stays on its row wherever it went; the newest row is selected while
  // none is.
  int select = v.rows.empty() ? -1 : 0;
  // If key 7 was selected and the new rows have keys 9, 8, 7, the selection moves to index 2. If
  // the key is gone, row 0 stays chosen. Should several rows share the key, the last of them wins.
  if (had)
    for (std::size_t r = 0; r < v.rows.size(); ++r)
      if (v.rows[r].row.key == key) select = static_cast<int>(r);
  Select(v, select);
  ::InvalidateRect(v.list, nullptr, FALSE);
}

// The list asks in stages, and each answer requests the next: the whole list, then each row, then
// each cell. Without the first two answers the cell stage, where the colour is set, would not
// come.
LRESULT CustomDraw(View& v, ::NMLVCUSTOMDRAW* cd) {
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const auto r = static_cast<std::size_t>(cd->nmcd.dwItemSpec);
      // Set for every cell, because a colour given to the verdict cell would otherwise carry over
      // to the cells drawn after it.
      cd->clrText = ::GetSysColor(COLOR_WINDOWTEXT);
      if (r < v.rows.size() && static_cast<std::size_t>(cd->iSubItem) == v.verdict_column) {
        switch (v.rows[r].row.tone) {
          case BandViewTone::Open:
            cd->clrText = RGB(176, 112, 0);
            break;
          case BandViewTone::Passed:
            cd->clrText = RGB(0, 128, 0);
            break;
          case BandViewTone::Failed:
            cd->clrText = RGB(192, 0, 0);
            break;
          case BandViewTone::Plain:
            break;
        }
      }
      return CDRF_DODEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

// The list asks for a cell it draws.
void GiveCell(const View& v, ::NMLVDISPINFOW* info) {
  LVITEMW& item = info->item;
  // A request may be for something other than text; then there is no buffer to fill.
  if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) return;
  // The buffer is emptied first, so a row out of range, or one with fewer cells than there are
  // columns, shows blank.
  item.pszText[0] = L'\0';
  const auto r = static_cast<std::size_t>(item.iItem);
  if (r >= v.rows.size() || item.iSubItem < 0 || static_cast<std::size_t>(item.iSubItem) >= v.rows[r].cells.size()) return;
  const std::wstring& cell = v.rows[r].cells[static_cast<std::size_t>(item.iSubItem)];
  // One place is kept for the ending null: a cell of 300 characters in a buffer of 260 is cut to
  // 259.
  const std::size_t n = std::min<std::size_t>(cell.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
  std::wmemcpy(item.pszText, cell.data(), n);
  item.pszText[n] = L'\0';
}

LRESULT CALLBACK ViewProc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l) {
  View& v = TheView();
  // Make stores the window only after CreateWindowExW returns, so messages sent during creation
  // take the default path and Layout does not run before the list exists.
  if (hwnd != v.window) return ::DefWindowProcW(hwnd, msg, w, l);
  switch (msg) {
    case WM_SIZE:
      Layout(v);
      return 0;
    case WM_CLOSE:
      ::ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_ACTIVATE:
    case WM_SETFOCUS:
      // The keys go to the list whenever the view is active.
      if (msg == WM_SETFOCUS || LOWORD(w) != WA_INACTIVE) ::SetFocus(v.list);
      return 0;
    case WM_COMMAND:
      // IsDialogMessageW in BandViewMessage turns Escape and Enter into these commands, though the
      // window has no such buttons.
      if (LOWORD(w) == IDCANCEL) ::ShowWindow(hwnd, SW_HIDE);  // Escape
      if (LOWORD(w) == IDOK) Pick(v, Selected(v));             // Enter
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const ::NMHDR*>(l);
      if (header->hwndFrom != v.list) break;
      // The answer has to go back to the list as the message's result, as it decides which drawing
      // stages follow.
      if (header->code == NM_CUSTOMDRAW) return CustomDraw(v, reinterpret_cast<::NMLVCUSTOMDRAW*>(l));
      if (header->code == LVN_GETDISPINFOW) GiveCell(v, reinterpret_cast<::NMLVDISPINFOW*>(l));
      // The high bit of the key state is set while Ctrl is held down.
      if (header->code == LVN_KEYDOWN && reinterpret_cast<const ::NMLVKEYDOWN*>(l)->wVKey == 'C' &&
          (::GetKeyState(VK_CONTROL) & 0x8000) != 0)
        CopySelected(v);
      break;
    }
    case WM_NCDESTROY:
      // The child windows are gone by now, so ListProc had the list's own procedure up to its last
      // message. This also runs when the owner's destruction takes the view along.
      v = View{};
      break;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, w, l);
}

// A press on a row picks it, once the list has handled the press (it selects the row, and
// takes the release itself when it looks for a drag).
LRESULT CALLBACK ListProc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l) {
  View& v = TheView();
  if (v.list_proc == nullptr) return ::DefWindowProcW(hwnd, msg, w, l);
  if (msg != WM_LBUTTONDOWN) return ::CallWindowProcW(v.list_proc, hwnd, msg, w, l);
  ::LVHITTESTINFO hit{};
  // The casts through short keep the sign: 0xFFFF is -1, not 65535.
  hit.pt = ::POINT{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
  // The row under the pointer is found before the list handles the press, as that handling may
  // scroll the list or change its rows.
  const int item = static_cast<int>(::SendMessageW(hwnd, LVM_HITTEST, 0, reinterpret_cast<::LPARAM>(&hit)));
  const LRESULT r = ::CallWindowProcW(v.list_proc, hwnd, msg, w, l);
  // The list is compared again because the view may have been destroyed and reset while the press
  // was handled.
  if (item >= 0 && (hit.flags & LVHT_ONITEM) != 0 && hwnd == v.list) Pick(v, item);
  return r;
}

::HWND Child(::HWND parent, const wchar_t* cls, DWORD style, int id, DWORD ex = 0) {
  // Made without a size; Layout places it. For a child window the menu parameter carries its id.
  const ::HWND c = ::CreateWindowExW(ex, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                     reinterpret_cast<::HMENU>(static_cast<std::uintptr_t>(id)), State().instance, nullptr);
  ::SendMessageW(c, WM_SETFONT, reinterpret_cast<::WPARAM>(State().font), FALSE);
  return c;
}

bool Make(View& v, Control* owner) {
  v.owner = owner;
  // 720 x 480 at 96 DPI, at most nine tenths of the work area, beside the main window.
  const ::RECT area = WorkAreaOf(owner->native);
  // At 96 DPI a work area of 1024 x 500 gives 720 x 450: the width fits, the height is cut to nine
  // tenths.
  const int w = std::min(Scaled(720), static_cast<int>(area.right - area.left) * 9 / 10);
  const int h = std::min(Scaled(480), static_cast<int>(area.bottom - area.top) * 9 / 10);
  ::RECT main{};
  ::GetWindowRect(owner->native, &main);
  const POINT at = window_placement::Beside(Ours(main), Ours(area), w, h);
  // Passing the main window here makes it the owner, so the view stays above it. The window is
  // created hidden, and ShowBandView shows it once it is filled.
  v.window = ::CreateWindowExW(0, kBandViewClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, at.x, at.y, w, h,
                               owner->native, nullptr, State().instance, nullptr);
  if (v.window == nullptr) return false;
  v.list = Child(v.window, WC_LISTVIEWW, WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_OWNERDATA,
                 kListId, WS_EX_CLIENTEDGE);
  v.note = Child(v.window, L"STATIC", SS_LEFT | SS_NOPREFIX, 0);
  // No grid lines: with them Wine draws the cells one column off.
  ::SendMessageW(v.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  v.list_proc = reinterpret_cast<::WNDPROC>(
      ::SetWindowLongPtrW(v.list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListProc)));
  return true;
}

void Fill(View& v, const BandViewContent& content) {
  ::SetWindowTextW(v.window, FromCp1251(content.title).c_str());
  GiveSvgIcon(v.window, content.icon_svg, v.owner->native);
  v.pick = content.pick;
  v.verdict_column = content.verdict_column;
  // Deletes the first column until the call fails, which is when none is left.
  while (::SendMessageW(v.list, LVM_DELETECOLUMN, 0, 0)) {
  }
  v.columns = content.columns.size();
  // Each column as wide as its widest text and its heading; the last takes the rest.
  const int pad = Scaled(16);
  for (std::size_t c = 0; c < v.columns; ++c) {
    std::wstring heading = FromCp1251(content.columns[c]);
    const std::wstring sample = c < content.samples.size() ? FromCp1251(content.samples[c]) : std::wstring();
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    // A sample 90 wide under a heading 60 wide gives 106 with the padding of 16. The last column's
    // 200 is provisional: Layout sets its real width.
    col.cx = c + 1 < v.columns ? std::max(TextWidth(v.window, sample), TextWidth(v.window, heading)) + pad : Scaled(200);
    col.pszText = heading.data();
    col.iSubItem = static_cast<int>(c);
    ::SendMessageW(v.list, LVM_INSERTCOLUMNW, static_cast<::WPARAM>(c), reinterpret_cast<::LPARAM>(&col));
  }
  // The old rows go first, or SetRows would return early on equal rows and leave the item count at
  // 0. It also drops the old selection, so a newly filled view starts on its first row.
  v.rows.clear();
  ::SendMessageW(v.list, LVM_SETITEMCOUNT, 0, 0);
  SetRows(v, content.rows, content.note);
  Layout(v);
}

}  // namespace

bool BandViewMessage(::MSG& m) {
  const View& v = TheView();
  // Messages for windows other than the view and its children are left to the rest of the message
  // loop.
  if (v.window == nullptr || (m.hwnd != v.window && !::IsChild(v.window, m.hwnd))) return false;
  // Enter picks and Escape closes through the dialog keys.
  return ::IsDialogMessageW(v.window, &m) != 0;
}

bool RegisterBandViewClass(::HINSTANCE instance) {
  return RegisterControlClass(instance, kBandViewClass, ViewProc, IDC_ARROW, reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1));
}

}  // namespace detail

using namespace detail;

namespace {

// The view of `owner`'s main window, when it is there.
View* ViewOf(HWND owner) {
  if (!Alive(owner) || owner->main == nullptr || !Alive(owner->main)) return nullptr;
  View& v = TheView();
  return v.window != nullptr && v.owner == owner->main ? &v : nullptr;
}

}  // namespace

bool ShowBandView(HWND owner, const BandViewContent& content) {
  return OnGui(false, [&] {
    if (!IsMainWindow(owner)) return false;
    View& v = TheView();
    // DestroyWindow runs WM_NCDESTROY before it returns, so the next line already finds the window
    // null and makes one for the new owner.
    if (v.window != nullptr && v.owner != owner) ::DestroyWindow(v.window);  // resets the view
    if (v.window == nullptr && !Make(v, owner)) return false;
    Fill(v, content);
    ::ShowWindow(v.window, ::IsIconic(v.window) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(v.window);
    ::SetFocus(v.list);
    return true;
  });
}

bool SetBandViewRows(HWND owner, const std::vector<BandViewRow>& rows, const std::string& note) {
  return OnGui(false, [&] {
    View* v = ViewOf(owner);
    // A hidden view takes no rows and keeps its old ones until ShowBandView fills it again.
    if (v == nullptr || !::IsWindowVisible(v->window)) return false;
    SetRows(*v, rows, note);
    return true;
  });
}

BandViewState GetBandViewState(HWND owner) {
  return OnGui(BandViewState{}, [&] {
    BandViewState s;
    View* v = ViewOf(owner);
    if (v == nullptr) return s;
    // The rows, selection and note are given for a hidden view too; this flag tells the two cases
    // apart.
    s.open = ::IsWindowVisible(v->window) != 0;
    for (const Row& r : v->rows) s.rows.push_back(r.row);
    s.selected = Selected(*v);
    const int n = ::GetWindowTextLengthW(v->note);
    std::wstring note(static_cast<std::size_t>(std::max(0, n)) + 1, L'\0');
    // The buffer had one place more for the ending null; it is cut to the characters actually
    // copied.
    note.resize(static_cast<std::size_t>(std::max(0, ::GetWindowTextW(v->note, note.data(), n + 1))));
    s.note = ToCp1251(note);
    ::RECT f{};
    ::GetWindowRect(v->window, &f);
    s.frame = Ours(f);
    return s;
  });
}

bool SelectBandViewRow(HWND owner, std::size_t row) {
  return OnGui(false, [&] {
    View* v = ViewOf(owner);
    if (v == nullptr || !::IsWindowVisible(v->window) || row >= v->rows.size()) return false;
    // Only moves the selection and scrolls to it; the pick callback runs on a press or Enter, not
    // here.
    Select(*v, static_cast<int>(row));
    return true;
  });
}

}  // namespace platform
