// platform/archive_view.h over the Win32 API: an owned top-level window with a search
// field and the open button above a virtual report list view (LVS_OWNERDATA: the list
// asks for the rows it draws), the selected entry's report and text below it, and a
// line for the note. A problem (the opener failed) shows between the search field and
// the list: its text, the path in a read-only field and a button that copies it. The
// source's work runs from a timer while it has any. Rows are drawn green (success) or
// red through the list's custom drawing.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/archive_view.h"
#include "platform/win32/ui_internal.h"

namespace platform {
namespace detail {
namespace {

// Clear of IDOK and IDCANCEL, which the keyboard handling sends for Enter and Escape.
constexpr int kSearchId = 10;
constexpr int kOpenId = 11;
constexpr int kListId = 12;
constexpr int kCopyTextId = 13;
constexpr int kCopyPathId = 14;
constexpr int kTextId = 15;
constexpr int kPathId = 16;
constexpr int kColumns = 4;
constexpr ::UINT_PTR kWorkTimer = 1;
// SetTimer treats anything under 10 ms as 10 ms, so this is the shortest period it gives. WM_TIMER
// is posted behind other input, so typing and scrolling still get their turn between slices of
// work.
constexpr ::UINT kWorkMs = 10;
constexpr std::size_t kCachedRows = 512;  // rows kept converted; more are read again

// One source row converted to UTF-16 for drawing. The cells stand in column order (time, verdict,
// check, text), and `success` picks the row's colour in CustomDraw.
struct Row {
  std::array<std::wstring, kColumns> cells;
  bool success = false;
};

// The whole state of the one view. A null `window` means that it is closed; WM_NCDESTROY puts
// everything back to these defaults, which also releases the source and the callback.
struct View {
  ::HWND window = nullptr;
  ::HWND search = nullptr;
  ::HWND open = nullptr;
  ::HWND problem = nullptr;       // the problem's text
  ::HWND problem_path = nullptr;  // its path, read-only
  ::HWND copy_path = nullptr;
  ::HWND list = nullptr;
  ::HWND report = nullptr;
  ::HWND text = nullptr;          // the selected entry's text, read-only
  ::HWND copy_text = nullptr;
  ::HWND note = nullptr;
  Control* owner = nullptr;
  // May be null: the list is then empty and searching does nothing.
  std::shared_ptr<ArchiveViewSource> source;
  std::function<void()> open_file;
  // The count last given to the list. Every row index is checked against it before the source is
  // asked, so it has to change together with LVM_SETITEMCOUNT.
  std::size_t rows = 0;     // in the list
  bool working = false;     // the work timer runs
  bool problem_shown = false;
  // Keyed by row index, so it holds good only while an index means the same entry; SyncRows clears
  // it on a restart or when the list shrinks.
  std::unordered_map<std::size_t, Row> cache;
};

// A single static instance, so only one archive view exists at a time and the window procedure
// finds its state without per-window data.
View& TheView() {
  static View view;
  return view;
}

// The buffer has one place more than the length for the terminator, and is then cut to what was
// really copied, since the reported length may be too large. For "abc": 4 places, 3 copied, size
// 3.
std::wstring TextOf(::HWND hwnd) {
  const int n = ::GetWindowTextLengthW(hwnd);
  std::wstring w(static_cast<std::size_t>(std::max(0, n)) + 1, L'\0');
  w.resize(static_cast<std::size_t>(std::max(0, ::GetWindowTextW(hwnd, w.data(), static_cast<int>(w.size())))));
  return w;
}

// The reference lasts only until the cache is next cleared, which a later call for another row may
// do. Callers use it at once and don't keep it.
const Row& RowOf(View& v, std::size_t r) {
  auto found = v.cache.find(r);
  if (found != v.cache.end()) return found->second;
  // No order of use is kept: when 512 rows are held, the next new one drops them all and the
  // visible rows are converted again as they are drawn.
  if (v.cache.size() >= kCachedRows) v.cache.clear();
  const ArchiveViewRow in = v.source->Row(r);
  Row row;
  row.cells = {FromCp1251(in.time), FromCp1251(in.verdict), FromCp1251(in.check), FromCp1251(in.text)};
  row.success = in.success;
  return v.cache.emplace(r, std::move(row)).first->second;
}

// Searching from -1 starts before the first row. The list is single-selection, so the first hit is
// the only one; -1 means that nothing is selected.
int Selected(const View& v) {
  return static_cast<int>(::SendMessageW(v.list, LVM_GETNEXTITEM, static_cast<::WPARAM>(-1), LVNI_SELECTED));
}

// Doesn't fill the details itself: the state change makes the list send LVN_ITEMCHANGED, and
// ViewProc calls ShowDetails from there.
void Select(View& v, int item) {
  // Zero state bits under this mask, sent to item -1, take the focus and selection off every row
  // before the new one gets them.
  LVITEMW none{};
  none.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  ::SendMessageW(v.list, LVM_SETITEMSTATE, static_cast<::WPARAM>(-1), reinterpret_cast<::LPARAM>(&none));
  LVITEMW state{};
  state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  state.state = LVIS_FOCUSED | LVIS_SELECTED;
  ::SendMessageW(v.list, LVM_SETITEMSTATE, static_cast<::WPARAM>(item), reinterpret_cast<::LPARAM>(&state));
  ::SendMessageW(v.list, LVM_ENSUREVISIBLE, static_cast<::WPARAM>(item), FALSE);
}

// Any index outside the list, -1 included, empties both fields. The sign is tested before the
// cast, which would turn -1 into a huge row number.
void ShowDetails(View& v, int item) {
  if (v.source == nullptr || item < 0 || static_cast<std::size_t>(item) >= v.rows) {
    ::SetWindowTextW(v.report, L"");
    ::SetWindowTextW(v.text, L"");
    return;
  }
  const ArchiveViewDetails d = v.source->Details(static_cast<std::size_t>(item));
  ::SetWindowTextW(v.report, PaneTextFromCp1251(d.report).c_str());
  ::SetWindowTextW(v.text, PaneTextFromCp1251(d.text).c_str());
}

// The list takes the rows the source has now; a list that shrank (a new search) starts
// over without a selection.
void SyncRows(View& v, bool restart) {
  const std::size_t n = v.source != nullptr ? v.source->RowCount() : 0;
  // A restart goes on even with an equal count: a new search may find 40 rows where the last one
  // found 40 others.
  if (!restart && n == v.rows) return;
  if (restart || n < v.rows) {
    v.cache.clear();
    // Set before the list hears of the count, because GiveCell and CustomDraw check against it
    // when the list asks for rows.
    v.rows = n;
    ::SendMessageW(v.list, LVM_SETITEMCOUNT, static_cast<::WPARAM>(n), 0);
    ShowDetails(v, -1);
  } else {
    // Growth, say from 100 to 150 rows, keeps the cache, the selection and the scroll position;
    // the flags stop the list from scrolling or redrawing everything at each slice. This relies on
    // the source adding new rows at the end.
    v.rows = n;
    ::SendMessageW(v.list, LVM_SETITEMCOUNT, static_cast<::WPARAM>(n), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
  }
  // With nothing selected the first row is taken, and the notification that follows fills the
  // details.
  if (v.rows > 0 && Selected(v) < 0) Select(v, 0);
}

// One slice of the source's work, then the list and the note brought up to date. Search and Fill
// call it directly, so the first slice doesn't wait for the timer.
void Work(View& v) {
  const bool more = v.source != nullptr && v.source->Advance();
  SyncRows(v, false);
  ::SetWindowTextW(v.note, v.source != nullptr ? FromCp1251(v.source->Note()).c_str() : L"");
  // The timer is touched only when `more` differs from `working`; setting it again at each slice
  // would restart its period for nothing.
  if (more && !v.working) ::SetTimer(v.window, kWorkTimer, kWorkMs, nullptr);
  if (!more && v.working) ::KillTimer(v.window, kWorkTimer);
  v.working = more;
}

void Search(View& v) {
  if (v.source == nullptr) return;
  v.source->Search(ToCp1251(TextOf(v.search)));
  // The restart comes before Work, so that rows cached for the previous search are gone before any
  // new ones are drawn.
  SyncRows(v, true);
  Work(v);
}

// Sizes at 96 DPI, scaled to the DPI of the font.
int Scaled(int v) { return ::MulDiv(v, static_cast<int>(State().font_dpi), 96); }

// The widest of these texts in the view's font, as the controls draw them.
int WidestText(::HWND window, std::initializer_list<std::wstring> texts) {
  int widest = 0;
  if (const ::HDC dc = ::GetDC(window)) {
    const ::HGDIOBJ old = ::SelectObject(dc, State().font);
    for (const std::wstring& t : texts) widest = std::max(widest, DrawnTextWidth(dc, t));
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
  }
  return widest;
}

// Gives 0 when there is no device context; Layout then falls back on its minimum line height.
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

// Places everything from the client size alone, top to bottom, so it can run again at any time. It
// must run after a change to the button labels or to `problem_shown`, as both move things. The
// clamps to 0 keep sizes from going negative in a very small window.
void Layout(View& v) {
  ::RECT r{};
  ::GetClientRect(v.window, &r);
  const int kGap = Scaled(6);
  const int kLine = std::max(Scaled(24), LineHeight(v.window) + Scaled(10));
  // The buttons at the right as wide as the widest of their texts.
  const int kButton = std::max(Scaled(160), WidestText(v.window, {TextOf(v.open), TextOf(v.copy_text), TextOf(v.copy_path)}) +
                                                 Scaled(24));
  const int w = r.right;
  const int h = r.bottom;
  const int inner = std::max(0, w - 2 * kGap);
  int y = kGap;
  ::MoveWindow(v.search, kGap, y, std::max(0, w - 3 * kGap - kButton), kLine, TRUE);
  ::MoveWindow(v.open, std::max(kGap, w - kGap - kButton), y, kButton, kLine, TRUE);
  y += kLine + kGap;
  // The problem takes two lines and a gap, which come out of the list and the text below. With a
  // line of 26 and a gap of 6, `y` goes from 38 to 96.
  if (v.problem_shown) {
    ::MoveWindow(v.problem, kGap, y, inner, kLine, TRUE);
    y += kLine;
    ::MoveWindow(v.problem_path, kGap, y, std::max(0, w - 3 * kGap - kButton), kLine, TRUE);
    ::MoveWindow(v.copy_path, std::max(kGap, w - kGap - kButton), y, kButton, kLine, TRUE);
    y += kLine + kGap;
  }
  const int below = h - y - kGap;  // list, report line, text, note line
  // Three fifths of what is left after the report line, the note line and two gaps. For a client
  // height of 520, a line of 26, a gap of 6 and no problem: `y` is 38, `below` 476, the list (476
  // - 52 - 12) * 3 / 5 = 247, the text 165, and the note ends at 514, one gap above the bottom.
  const int list_h = std::max(0, (below - 2 * kLine - 2 * kGap) * 3 / 5);
  ::MoveWindow(v.list, kGap, y, inner, list_h, TRUE);
  y += list_h + kGap;
  ::MoveWindow(v.report, kGap, y, std::max(0, w - 3 * kGap - kButton), kLine, TRUE);
  ::MoveWindow(v.copy_text, std::max(kGap, w - kGap - kButton), y, kButton, kLine, TRUE);
  y += kLine;
  const int text_h = std::max(0, h - y - kLine - 2 * kGap);
  ::MoveWindow(v.text, kGap, y, inner, text_h, TRUE);
  y += text_h + kGap;
  ::MoveWindow(v.note, kGap, y, inner, kLine, TRUE);
  // Every control where it is now, without what a moved one left behind.
  ::RedrawWindow(v.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

LRESULT CustomDraw(View& v, ::NMLVCUSTOMDRAW* cd) {
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Without this answer the list wouldn't send the per-item stage below, and the rows would
      // keep the default colour.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      const auto r = static_cast<std::size_t>(cd->nmcd.dwItemSpec);
      // Only the colour is set here; CDRF_DODEFAULT then lets the list draw the row with it.
      if (v.source != nullptr && r < v.rows) cd->clrText = RowOf(v, r).success ? RGB(0, 128, 0) : RGB(192, 0, 0);
      return CDRF_DODEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

// The list asks for a cell it draws.
void GiveCell(View& v, ::NMLVDISPINFOW* info) {
  LVITEMW& item = info->item;
  if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) return;
  // Blank first, so a request for a row or column that isn't there draws nothing instead of what
  // the buffer held.
  item.pszText[0] = L'\0';
  const auto r = static_cast<std::size_t>(item.iItem);
  if (v.source == nullptr || r >= v.rows || item.iSubItem < 0 || item.iSubItem >= kColumns) return;
  const std::wstring& cell = RowOf(v, r).cells[static_cast<std::size_t>(item.iSubItem)];
  // `cchTextMax` counts the terminator: a buffer of 260 takes at most 259 characters of a longer
  // cell. The cut concerns the list only; the text field below is filled from Details.
  const std::size_t n = std::min<std::size_t>(cell.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
  std::wmemcpy(item.pszText, cell.data(), n);
  item.pszText[n] = L'\0';
}

void CopyToClipboard(const View& v, const std::wstring& text) {
  if (!::OpenClipboard(v.window)) return;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  // The old clipboard content is emptied only once this memory is there, so a failed allocation
  // leaves it as it was.
  if (::HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    std::memcpy(::GlobalLock(mem), text.c_str(), bytes);
    ::GlobalUnlock(mem);
    ::EmptyClipboard();
    // On success the system owns the memory and it must not be freed here; only a refused block is
    // still ours.
    if (::SetClipboardData(CF_UNICODETEXT, mem) == nullptr) ::GlobalFree(mem);
  }
  ::CloseClipboard();
}

// The selected entry's whole text, line breaks and all.
void CopySelected(const View& v) {
  if (Selected(v) >= 0) CopyToClipboard(v, TextOf(v.text));
}

LRESULT CALLBACK ViewProc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l) {
  View& v = TheView();
  // While CreateWindowExW runs, `v.window` isn't set yet, so the creation messages, an early
  // WM_SIZE among them, go to the default handling. Layout therefore never runs before Make has
  // stored the handle.
  if (hwnd != v.window) return ::DefWindowProcW(hwnd, msg, w, l);
  switch (msg) {
    case WM_SIZE:
      Layout(v);
      return 0;
    case WM_TIMER:
      if (w == kWorkTimer) Work(v);
      return 0;
    case WM_COMMAND:
      // DestroyWindow runs WM_NCDESTROY before it returns, so `v` is already reset here. The tests
      // below don't match IDCANCEL and leave it alone.
      if (LOWORD(w) == IDCANCEL) ::DestroyWindow(hwnd);  // Escape
      // EN_CHANGE comes for typing and also when SetArchiveViewSearch sets the text, so both take
      // the same path.
      if (LOWORD(w) == kSearchId && HIWORD(w) == EN_CHANGE) Search(v);
      if (LOWORD(w) == kCopyTextId && HIWORD(w) == BN_CLICKED) CopySelected(v);
      if (LOWORD(w) == kCopyPathId && HIWORD(w) == BN_CLICKED) CopyToClipboard(v, TextOf(v.problem_path));
      if (LOWORD(w) == kOpenId && HIWORD(w) == BN_CLICKED && v.open_file) {
        const auto open_file = v.open_file;  // the view may be refilled meanwhile
        open_file();
      }
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const ::NMHDR*>(l);
      if (header->hwndFrom != v.list) break;
      // The list acts on the value returned here, so it has to be passed back rather than fall
      // through to the default handling like the other notifications.
      if (header->code == NM_CUSTOMDRAW) return CustomDraw(v, reinterpret_cast<::NMLVCUSTOMDRAW*>(l));
      if (header->code == LVN_GETDISPINFOW) GiveCell(v, reinterpret_cast<::NMLVDISPINFOW*>(l));
      if (header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const ::NMLISTVIEW*>(l);
        // Only a row that turns from unselected to selected loads details; the deselection of the
        // old row and pure focus changes are passed over, so a move reads the source once.
        if ((change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_SELECTED) != 0 &&
            (change->uOldState & LVIS_SELECTED) == 0)
          ShowDetails(v, change->iItem);
      }
      // Ctrl+C in the list does the same as the copy button. The high bit of GetKeyState tells
      // that the key is down.
      if (header->code == LVN_KEYDOWN && reinterpret_cast<const ::NMLVKEYDOWN*>(l)->wVKey == 'C' &&
          (::GetKeyState(VK_CONTROL) & 0x8000) != 0)
        CopySelected(v);
      break;
    }
    case WM_NCDESTROY:
      // The last message the window gets, when its children are gone too. Clearing the state here
      // covers every way of closing, and a null `window` lets the next ShowArchiveView build a new
      // one.
      v = View{};
      break;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, w, l);
}

::HWND Child(::HWND parent, const wchar_t* cls, DWORD style, int id, DWORD ex = 0) {
  // Created with no size, as Layout places it. For a child window the menu argument carries the
  // control's id, which comes back in WM_COMMAND.
  const ::HWND c = ::CreateWindowExW(ex, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                     reinterpret_cast<::HMENU>(static_cast<std::uintptr_t>(id)), State().instance, nullptr);
  ::SendMessageW(c, WM_SETFONT, reinterpret_cast<::WPARAM>(State().font), FALSE);
  return c;
}

bool Make(View& v, Control* owner) {
  v.owner = owner;
  // 720 x 520 at 96 DPI, at most nine tenths of the work area, centred on the main window.
  const ::RECT area = WorkAreaOf(owner->native);
  // On a work area 700 wide at 96 DPI this gives min(720, 630) = 630.
  const int w = std::min(Scaled(720), static_cast<int>(area.right - area.left) * 9 / 10);
  const int h = std::min(Scaled(520), static_cast<int>(area.bottom - area.top) * 9 / 10);
  const ::POINT at = CentredOn(owner->native, w, h);
  v.window = ::CreateWindowExW(0, kArchiveViewClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, at.x, at.y, w, h,
                               owner->native, nullptr, State().instance, nullptr);
  if (v.window == nullptr) return false;
  v.search = Child(v.window, L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, kSearchId, WS_EX_CLIENTEDGE);
  v.open = Child(v.window, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, kOpenId);
  v.problem = Child(v.window, L"STATIC", SS_LEFT | SS_NOPREFIX, 0);
  v.problem_path = Child(v.window, L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY, kPathId, WS_EX_CLIENTEDGE);
  v.copy_path = Child(v.window, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, kCopyPathId);
  // LVS_OWNERDATA makes the list keep only a count and ask through LVN_GETDISPINFOW.
  // LVS_SHOWSELALWAYS keeps the selected row marked while the focus is in the search field.
  v.list = Child(v.window, WC_LISTVIEWW, WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_OWNERDATA,
                 kListId, WS_EX_CLIENTEDGE);
  v.report = Child(v.window, L"STATIC", SS_LEFT | SS_NOPREFIX, 0);
  v.copy_text = Child(v.window, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, kCopyTextId);
  v.text = Child(v.window, L"EDIT", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, kTextId,
                 WS_EX_CLIENTEDGE);
  v.note = Child(v.window, L"STATIC", SS_LEFT | SS_NOPREFIX, 0);
  for (::HWND hidden : {v.problem, v.problem_path, v.copy_path}) ::ShowWindow(hidden, SW_HIDE);
  // No grid lines: with them Wine draws the cells one column off.
  ::SendMessageW(v.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  GiveProgramIcon(v.window, owner->native);
  Layout(v);
  return true;
}

// Serves a new window and one already open alike, so whatever the previous content left (problem,
// columns, rows) has to be removed or replaced here.
void Fill(View& v, const ArchiveViewContent& content) {
  ::SetWindowTextW(v.window, FromCp1251(content.title).c_str());
  const std::wstring hint = FromCp1251(content.search_hint);
  ::SendMessageW(v.search, EM_SETCUEBANNER, TRUE, reinterpret_cast<::LPARAM>(hint.c_str()));
  ::SetWindowTextW(v.open, FromCp1251(content.open_file_label).c_str());
  ::SetWindowTextW(v.copy_text, FromCp1251(content.copy_text_label).c_str());
  ::SetWindowTextW(v.copy_path, FromCp1251(content.copy_path_label).c_str());
  v.open_file = content.open_file;
  v.problem_shown = false;
  for (::HWND hidden : {v.problem, v.problem_path, v.copy_path}) ::ShowWindow(hidden, SW_HIDE);

  // Column 0 is deleted until the message fails, which means that none are left; otherwise a
  // refill would add four more columns to the old ones.
  while (::SendMessageW(v.list, LVM_DELETECOLUMN, 0, 0)) {
  }
  // The columns as wide as what they show at most (the text takes the rest), and their
  // headings.
  const int pad = Scaled(16);
  const auto heading_of = [&](int c) {
    // Fewer headings than columns are allowed: the rest stay empty.
    return c < static_cast<int>(content.columns.size()) ? FromCp1251(content.columns[static_cast<std::size_t>(c)])
                                                        : std::wstring();
  };
  // The sample strings stand for the widest content expected, since measuring every row would mean
  // reading the whole source.
  const int kWidths[kColumns] = {
      WidestText(v.window, {L"2027-12-31 23:59:59", heading_of(0)}) + pad,
      WidestText(v.window, {L"\u041E\u0448\u0438\u0431\u043A\u0430?", L"\u0423\u0441\u043F\u0435\u0448\u043D\u043E?",
                            heading_of(1)}) + pad,  // "Ошибка?", "Успешно?"
      WidestText(v.window, {L"CRC DDDD != DDDD", heading_of(2)}) + pad,
      Scaled(320),
  };
  for (int c = 0; c < kColumns; ++c) {
    std::wstring heading = heading_of(c);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.cx = kWidths[c];
    col.pszText = heading.data();
    col.iSubItem = c;
    ::SendMessageW(v.list, LVM_INSERTCOLUMNW, static_cast<::WPARAM>(c), reinterpret_cast<::LPARAM>(&col));
  }
  v.source = content.source;
  // The search field keeps its text over a refill, so the new source has to be given it before its
  // rows are counted.
  if (v.source != nullptr) v.source->Search(ToCp1251(TextOf(v.search)));
  // A restart, because the cache still holds rows of the previous source under the same indexes.
  SyncRows(v, true);
  Layout(v);
  Work(v);
}

}  // namespace

bool ArchiveViewMessage(::MSG& m) {
  const View& v = TheView();
  // Messages for other windows are left to the caller; true means that this one has been handled
  // and must not be dispatched again.
  if (v.window == nullptr || (m.hwnd != v.window && !::IsChild(v.window, m.hwnd))) return false;
  // Tab moves between the search field, the buttons, the list and the text.
  return ::IsDialogMessageW(v.window, &m) != 0;
}

bool RegisterArchiveViewClass(::HINSTANCE instance) {
  return RegisterControlClass(instance, kArchiveViewClass, ViewProc, IDC_ARROW,
                              reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1));
}

}  // namespace detail

using namespace detail;

namespace {

// The view of `owner`'s main window, when it is open.
View* ViewOf(HWND owner) {
  if (!Alive(owner) || owner->main == nullptr || !Alive(owner->main)) return nullptr;
  View& v = TheView();
  // A view opened for another main window counts as not open for this one.
  return v.window != nullptr && v.owner == owner->main ? &v : nullptr;
}

}  // namespace

bool ShowArchiveView(HWND owner, const ArchiveViewContent& content) {
  return OnGui(false, [&] {
    if (!Alive(owner) || owner->main == nullptr || !Alive(owner->main)) return false;
    View& v = TheView();
    // The reset leaves `v.window` null, so the next line builds a window owned by the new main
    // window. With the same owner the window is reused, with its place and search text.
    if (v.window != nullptr && v.owner != owner->main) ::DestroyWindow(v.window);  // resets the view
    if (v.window == nullptr && !Make(v, owner->main)) return false;
    Fill(v, content);
    ::ShowWindow(v.window, ::IsIconic(v.window) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(v.window);
    ::SetFocus(v.list);
    return true;
  });
}

bool ShowArchiveViewProblem(HWND owner, const std::string& text, const std::string& path_utf8) {
  return OnGui(false, [&] {
    View* v = ViewOf(owner);
    if (v == nullptr) return false;
    ::SetWindowTextW(v->problem, FromCp1251(text).c_str());
    ::SetWindowTextW(v->problem_path, FromUtf8(path_utf8).c_str());
    for (::HWND shown : {v->problem, v->problem_path, v->copy_path}) ::ShowWindow(shown, SW_SHOW);
    // Set before Layout, which reads it to make room. It stays set until the next Fill or until
    // the window closes.
    v->problem_shown = true;
    Layout(*v);
    return true;
  });
}

ArchiveViewState GetArchiveViewState(HWND owner) {
  return OnGui(ArchiveViewState{}, [&] {
    ArchiveViewState s;
    View* v = ViewOf(owner);
    if (v == nullptr) return s;
    s.open = ::IsWindowVisible(v->window) != 0;
    // Asked of the control itself, so it tells what the list really holds rather than what `rows`
    // says.
    s.rows = static_cast<std::size_t>(::SendMessageW(v->list, LVM_GETITEMCOUNT, 0, 0));
    s.loading = v->working;
    s.selected = Selected(*v);
    s.note = ToCp1251(TextOf(v->note));
    if (v->problem_shown) {
      s.problem = ToCp1251(TextOf(v->problem));
      s.problem_path = ToUtf8(TextOf(v->problem_path));
    }
    std::wstring text = TextOf(v->text);
    // The edit control breaks lines with CR LF; without the CR the caller gets "a\nb" for
    // "a\r\nb".
    text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
    s.details_text = ToCp1251(text);
    std::wstring report = TextOf(v->report);
    report.erase(std::remove(report.begin(), report.end(), L'\r'), report.end());
    s.details_report = ToCp1251(report);
    return s;
  });
}

bool SelectArchiveViewRow(HWND owner, std::size_t row) {
  return OnGui(false, [&] {
    View* v = ViewOf(owner);
    if (v == nullptr || row >= v->rows) return false;
    // The messages are sent, not posted, so the details already belong to this row on return.
    Select(*v, static_cast<int>(row));
    return true;
  });
}

bool SetArchiveViewSearch(HWND owner, const std::string& text) {
  return OnGui(false, [&] {
    View* v = ViewOf(owner);
    if (v == nullptr) return false;
    ::SetWindowTextW(v->search, FromCp1251(text).c_str());  // EN_CHANGE searches
    return true;
  });
}

}  // namespace platform
