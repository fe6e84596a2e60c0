// The Win32 backend's richer parts under Wine: the waterfall's pixels, click and timer;
// keyboard shortcuts and menu check marks; a pane's scroll bar; the archive view's list
// as its source finds rows, search, details, copy, problem and button; the form dialog
// through its hook and driven as a user would.
// The native windows are found by their classes and looked at with the Win32 API.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/archive_view.h"
#include "platform/form_dialog.h"
#include "platform/ui.h"
#include "platform/waterfall.h"

// After the platform headers: <windows.h> defines their message names as macros.
#include <windows.h>
#include <commctrl.h>

#undef MessageBox
#undef GetWindowText
#undef SetWindowText
#undef DefWindowProc

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;
using Handle = platform::HWND;

// A main window with a pane; `on` sees every message first.
struct Window {
  Handle main = nullptr;
  // Filled in by the WM_CREATE branch below, so it is set while CreateMainWindow is still running
  // and before `main` has its value.
  Handle pane = nullptr;
  ::HWND native = nullptr;
  std::vector<WPARAM> commands;
  // Called after the pane is made and a command is recorded, but before the quit request and the
  // default handling. It is empty while the constructor runs, so a test never sees the creation
  // messages through it.
  std::function<void(Handle, std::uint32_t, WPARAM, LPARAM)> on;

  // The window procedure captures `this`, so the object must stay where it is for as long as its
  // native window lives.
  explicit Window(const wchar_t* title, std::vector<platform::MenuItem> menu = {}) {
    // Static, so the argument array handed to InitUi outlives each Window built in this process.
    static int argc = 1;
    static char name[] = "ui_win32_widgets_test";
    static char* argv[] = {name, nullptr};
    EXPECT_TRUE(platform::InitUi(argc, argv));
    platform::WindowSpec spec;
    // Narrows the title one character at a time, which keeps it equal to the wide one only for
    // ASCII titles. FindWindowW below depends on the two matching.
    for (const wchar_t* t = title; *t != 0; ++t) spec.title += static_cast<char>(*t);
    spec.width = 500;
    spec.height = 400;
    spec.menu = std::move(menu);
    spec.proc = [this](Handle hwnd, std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_CREATE) pane = platform::CreateControl(hwnd, platform::ControlKind::Edit, 4, 4, 100, 200, 60, "");
      if (msg == WM_COMMAND) commands.push_back(w);
      if (on) on(hwnd, msg, w, l);
      if (msg == WM_DESTROY) platform::PostQuitMessage(0);
      return platform::DefWindowProc(hwnd, msg, w, l);
    };
    main = platform::CreateMainWindow(spec);
    // The lookup goes by class and title, so each test gives its window a title of its own.
    native = ::FindWindowW(L"VeskorMainWindow", title);
  }

  // Destroys the window and lets the loop see the end.
  void Close() {
    // WM_DESTROY posts a quit request, and running the loop here uses it up. Left pending, it
    // would end the next test's loop at once. If the window is already gone, no loop is run.
    if (platform::DestroyWindow(main)) platform::RunMessageLoop();
  }
};

// The client area of a native window as WM_PRINTCLIENT paints it, 0xRRGGBB pixels.
struct Picture {
  int w = 0;
  int h = 0;
  std::vector<std::uint32_t> pixels;
  // Pixels lie row by row from the top: in a picture 256 wide, (115, 1) is element 256 + 115 =
  // 371. The mask drops the unused high byte of a 32-bit pixel. Coordinates are not checked
  // against the size.
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF; }
};

// Has the window paint itself into a memory bitmap, so the result does not depend on the window
// being visible or uncovered on the screen.
Picture Print(::HWND native) {
  ::RECT r{};
  ::GetClientRect(native, &r);
  Picture p;
  // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
  p.w = r.right;
  p.h = r.bottom;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = p.w;
  // A negative height asks for a top-down bitmap; with a positive one row 0 would be the bottom
  // line and At would read the picture upside down.
  bmi.bmiHeader.biHeight = -p.h;
  bmi.bmiHeader.biPlanes = 1;
  // With 32 bits per pixel the rows need no padding, so the whole picture is one run of w * h
  // values.
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const ::HDC screen = ::GetDC(nullptr);
  const ::HBITMAP bitmap = ::CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  const ::HDC dc = ::CreateCompatibleDC(screen);
  // The previous bitmap is kept to be put back at the end, since a bitmap must not be deleted
  // while it is selected into a device context.
  const ::HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::SendMessageW(native, WM_PRINTCLIENT, reinterpret_cast<::WPARAM>(dc), PRF_CLIENT);
  ::GdiFlush();
  // Read only after GdiFlush, because GDI may batch its drawing, and copied before DeleteObject
  // frees the memory behind the pointer.
  const auto* px = static_cast<const std::uint32_t*>(bits);
  p.pixels.assign(px, px + static_cast<std::size_t>(p.w) * p.h);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  ::DeleteObject(bitmap);
  ::ReleaseDC(nullptr, screen);
  return p;
}

constexpr std::uint32_t kLevel0 = 0x000018;    // the waterfall's colour of level 0
constexpr std::uint32_t kLevel255 = 0xFFFFFF;  // and of level 255

TEST(UiWin32Widgets, WaterfallDrawsRowsScrollsMarksBandAndTellsClicks) {
  Window win(L"Waterfall");
  ASSERT_NE(win.main, nullptr);
  // 256 x 64 pixels over 0..1000 Hz: a row is one pixel high, 1 Hz is 0.256 pixels.
  const Handle wf = platform::CreateWaterfall(win.main, 9, 0, 0, 256, 64, 0.0, 1000.0);
  ASSERT_NE(wf, nullptr);
  const ::HWND native = ::FindWindowExW(win.native, nullptr, L"VeskorWaterfall", nullptr);
  ASSERT_NE(native, nullptr);

  // Bins 40..49 of 100 (400..500 Hz, x 102..128) at full level.
  std::vector<std::uint8_t> row(100, 0);
  for (int i = 40; i < 50; ++i) row[static_cast<std::size_t>(i)] = 255;
  ASSERT_TRUE(platform::AddWaterfallRow(wf, row.data(), static_cast<int>(row.size())));
  Picture p = Print(native);
  ASSERT_EQ(p.w, 256);
  // x 115 is 115 / 0.256 = 449 Hz, in bin 44 and so inside the bright range. x 20 (78 Hz, bin 7)
  // and x 200 (781 Hz, bin 78) fall on either side of it.
  EXPECT_EQ(p.At(115, 0), kLevel255);
  EXPECT_EQ(p.At(20, 0), kLevel0);
  EXPECT_EQ(p.At(200, 0), kLevel0);
  EXPECT_EQ(p.At(115, 1), kLevel0);
  // A newer row moves it down by one.
  const std::vector<std::uint8_t> quiet(100, 0);
  ASSERT_TRUE(platform::AddWaterfallRow(wf, quiet.data(), 100));
  p = Print(native);
  EXPECT_EQ(p.At(115, 0), kLevel0);
  EXPECT_EQ(p.At(115, 1), kLevel255);

  // The band 500..600 Hz (x 128..154): edges drawn, the inside lighter than outside.
  ASSERT_TRUE(platform::SetWaterfallBand(wf, 500.0, 600.0));
  p = Print(native);
  EXPECT_EQ(p.At(128, 30), 0xFF5050u);
  EXPECT_EQ(p.At(154, 30), 0xFF5050u);
  // The colour of level 0 has no red in it, so any red here comes from the band's tint.
  EXPECT_GT(p.At(140, 30) & 0xFF0000, 0u);
  EXPECT_EQ(p.At(170, 30), kLevel0);
  // The caption sits on a black box in the top right corner.
  ASSERT_TRUE(platform::SetWindowText(wf, "\xC2\xEE\xE4\xE0"));  // "Вода"
  EXPECT_EQ(platform::GetWindowText(wf), "\xC2\xEE\xE4\xE0");
  p = Print(native);
  // Black differs from the level 0 colour 0x000018, which is how the caption's box is told from
  // the empty waterfall at the left edge.
  EXPECT_EQ(p.At(253, 3), 0x000000u);
  EXPECT_EQ(p.At(4, 3), kLevel0);

  // A click at x 64 is 250 Hz, told as WFN_CLICK from the waterfall.
  EXPECT_TRUE(std::isnan(platform::WaterfallClickHz(wf)));
  // Holds the lParam of each command, which carries the handle of the control that sent it.
  std::vector<LPARAM> from;
  win.on = [&](Handle, std::uint32_t msg, WPARAM, LPARAM l) {
    if (msg == WM_COMMAND) from.push_back(l);
  };
  ::SendMessageW(native, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(64, 10));
  // 64 / 0.256 = 250. SendMessageW returns only after the click has been handled, so the command
  // is already recorded and no loop has to run.
  EXPECT_DOUBLE_EQ(platform::WaterfallClickHz(wf), 250.0);
  ASSERT_EQ(win.commands, (std::vector<WPARAM>{platform::MakeWParam(9, platform::WFN_CLICK)}));
  EXPECT_EQ(from, (std::vector<LPARAM>{reinterpret_cast<LPARAM>(wf)}));

  // The timer ticks into the window procedure until killed.
  int ticks = 0;
  win.on = [&](Handle hwnd, std::uint32_t msg, WPARAM w, LPARAM) {
    if (msg != WM_TIMER || w != 7) return;
    // The third tick kills the timer and destroys the window from inside its own procedure.
    // WM_DESTROY then ends the loop, so the count stops at exactly 3.
    if (++ticks == 3) {
      EXPECT_TRUE(platform::KillTimer(hwnd, 7));
      platform::DestroyWindow(hwnd);
    }
  };
  ASSERT_TRUE(platform::SetTimer(win.main, 7, 10));
  EXPECT_EQ(platform::RunMessageLoop(), 0);
  EXPECT_EQ(ticks, 3);
  // The waterfall went with its parent window. Calls on handles of destroyed windows must report
  // false.
  EXPECT_FALSE(platform::AddWaterfallRow(wf, row.data(), 100));
  EXPECT_FALSE(platform::KillTimer(win.main, 7));
}

// Sets the keyboard state as if Ctrl were held (or not) for the next key read.
void HoldCtrl(bool down) {
  // Starts from the thread's present state so that other keys keep theirs. SetKeyboardState
  // affects the calling thread's table, so this must run on the thread that handles the keys.
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  // The high bit, 0x80, means the key is down.
  keys[VK_CONTROL] = down ? 0x80 : 0;
  keys[VK_LCONTROL] = keys[VK_CONTROL];
  ::SetKeyboardState(keys);
}

TEST(UiWin32Widgets, ShortcutsPostTheirCommandsAndMenuChecksReadBack) {
  Window win(L"Shortcuts", {platform::MenuPopup("&Mode", {platform::MenuCommand("A", 201),
                                                           platform::MenuPopup("More", {platform::MenuCommand("B", 202)})})});
  ASSERT_NE(win.main, nullptr);

  const ::HMENU bar = ::GetMenu(win.native);
  // Item 202 sits in a nested popup, so this also checks that the search by id goes down into
  // submenus.
  for (std::uint16_t id : {201, 202}) {
    ASSERT_TRUE(platform::CheckMenuItem(win.main, id, true));
    EXPECT_TRUE(::GetMenuState(bar, id, MF_BYCOMMAND) & MF_CHECKED) << id;
    ASSERT_TRUE(platform::CheckMenuItem(win.main, id, false));
    EXPECT_FALSE(::GetMenuState(bar, id, MF_BYCOMMAND) & MF_CHECKED) << id;
  }
  EXPECT_FALSE(platform::CheckMenuItem(win.main, 999, true));

  // In turn: nothing at all, a modifier without a key, an unknown modifier and an unknown key.
  for (const char* bad : {"", "Ctrl+", "Hyper+Q", "Ctrl+NoSuchKey"}) EXPECT_FALSE(platform::AddShortcut(win.main, bad, 1)) << bad;
  ASSERT_TRUE(platform::AddShortcut(win.main, "Ctrl+Return", 301));
  ASSERT_TRUE(platform::AddShortcut(win.main, "Esc", 302));
  ASSERT_TRUE(platform::AddShortcut(win.main, "Ctrl+Q", 303));
  ASSERT_TRUE(platform::AddShortcut(win.main, "F5", 304));

  // Keys pressed in the pane, one after another: each command presses the next key. A
  // plain Q last is typed, not taken for Ctrl+Q; a timer then ends the loop.
  struct Press {
    UINT vk;
    bool ctrl;
  };
  const std::vector<Press> presses = {{VK_RETURN, true}, {VK_ESCAPE, false}, {'Q', true}, {VK_F5, false}, {'Q', false}};
  const ::HWND pane = ::FindWindowExW(win.native, nullptr, L"Edit", nullptr);
  ASSERT_NE(pane, nullptr);
  std::size_t next = 0;
  // Ctrl is set just before its key is posted, and only one key is under way at a time. The state
  // belongs to the whole thread and is read when the key is handled, so posting all the keys
  // together would give them the Ctrl state of the last one. Needs `next` below the number of
  // presses.
  const auto press = [&] {
    HoldCtrl(presses[next].ctrl);
    ::PostMessageW(pane, WM_KEYDOWN, presses[next].vk, 1);
    ++next;
  };
  std::vector<WPARAM> got;
  win.on = [&](Handle hwnd, std::uint32_t msg, WPARAM w, LPARAM l) {
    // Shortcut commands come with a zero lParam, while a control's notifications carry its handle.
    // This leaves out what the pane reports when the plain Q is typed.
    if (msg == WM_COMMAND && l == 0) {
      got.push_back(w);
      if (next < presses.size()) press();
      // The command 304 presses the fifth key, which brings `next` to 5 and starts the timer. The
      // delay leaves time for a wrongly matched plain Q to show up as a fifth command before the
      // window closes.
      if (next == presses.size()) platform::SetTimer(hwnd, 1, 100);
    }
    if (msg == WM_TIMER) platform::DestroyWindow(hwnd);
  };
  // The first key has to be posted before the loop, as later ones are pressed only in answer to a
  // command.
  press();
  EXPECT_EQ(platform::RunMessageLoop(), 0);
  // The thread's keyboard state outlasts this test, so Ctrl is let go for the ones that follow.
  HoldCtrl(false);
  EXPECT_EQ(got, (std::vector<WPARAM>{301, 302, 303, 304}));
}

TEST(UiWin32Widgets, PaneShowsItsScrollBarOnlyWhenTheTextOverflows) {
  Window win(L"Pane");
  ASSERT_NE(win.main, nullptr);
  const ::HWND pane = ::FindWindowExW(win.native, nullptr, L"Edit", nullptr);
  ASSERT_NE(pane, nullptr);
  // Reads the style bit of the native control, so it tells whether the bar is there now, not
  // whether it could be.
  const auto bar = [&] { return (::GetWindowLongW(pane, GWL_STYLE) & WS_VSCROLL) != 0; };
  EXPECT_FALSE(bar());
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "line\n";
  ASSERT_TRUE(platform::SetWindowText(win.pane, lines));
  EXPECT_TRUE(bar());
  ASSERT_TRUE(platform::SetWindowText(win.pane, "short"));
  EXPECT_FALSE(bar());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(platform::SendChar(win.pane, '\r'));  // typed
  EXPECT_TRUE(bar());
  // A backspace removes a whole line break, so 20 of them undo exactly the 20 typed above and
  // leave "short".
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(platform::SendChar(win.pane, 8));
  EXPECT_FALSE(bar());
  // A pane made short enough overflows with the same text.
  ASSERT_TRUE(platform::SetWindowText(win.pane, "1\n2\n3"));
  EXPECT_FALSE(bar());
  // The height goes from 60 to 20 while the three lines stay, so the bar must be decided again on
  // a resize and not only on a change of text.
  ASSERT_TRUE(platform::MoveWindow(win.pane, 4, 100, 200, 20));
  EXPECT_TRUE(bar());
  win.Close();
}

std::wstring ItemText(::HWND list, int item, int column) {
  wchar_t buf[256] = {};
  LVITEMW it{};
  it.iSubItem = column;
  it.pszText = buf;
  // The size includes the terminating zero, so at most 255 characters of a cell are returned.
  it.cchTextMax = 256;
  ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<::WPARAM>(item), reinterpret_cast<::LPARAM>(&it));
  return buf;
}

// Rows over a fixed list, given out one per Advance as a source reading a large archive
// would, searched in any letter case.
class FixedSource final : public platform::ArchiveViewSource {
 public:
  // The empty search matches every row, but none counts as found until Advance is called. The
  // class is final, so the virtual call from the constructor reaches this Search.
  explicit FixedSource(std::vector<platform::ArchiveViewRow> rows) : rows_(std::move(rows)) { Search(""); }
  std::size_t RowCount() override { return found_; }
  // `row` counts among the matches, and shown_ turns it into an index in rows_. It must be below
  // RowCount().
  platform::ArchiveViewRow Row(std::size_t row) override { return rows_[shown_[row]]; }
  platform::ArchiveViewDetails Details(std::size_t row) override {
    const platform::ArchiveViewRow& r = rows_[shown_[row]];
    return {r.text, "report of " + r.time};
  }
  void Search(const std::string& text) override {
    shown_.clear();
    // Starting again from 0 makes a new search give out its rows one by one, like the first
    // listing.
    found_ = 0;
    const std::wstring needle = Lower(text);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const platform::ArchiveViewRow& r = rows_[i];
      // The line breaks between the fields keep a search without one from matching across the end
      // of one field and the start of the next.
      if (Lower(r.time + "\n" + r.verdict + "\n" + r.check + "\n" + r.text).find(needle) != std::wstring::npos)
        shown_.push_back(i);
    }
  }
  // True means more rows are still to come: three matches give true, true, false as found_ goes 1,
  // 2, 3. With no match the first call already returns false.
  bool Advance() override {
    ++advances;
    if (found_ < shown_.size()) ++found_;
    return found_ < shown_.size();
  }
  std::string Note() override { return "found " + std::to_string(found_); }
  int advances = 0;

 private:
  static std::wstring Lower(const std::string& cp1251) {
    // Windows-1251 has one byte per character, so the wide string has the same length. Lowering is
    // done on the wide text so that Cyrillic letters are handled too.
    std::wstring w(cp1251.size(), L'\0');
    if (!cp1251.empty())
      ::MultiByteToWideChar(1251, 0, cp1251.data(), static_cast<int>(cp1251.size()), w.data(), static_cast<int>(w.size()));
    if (!w.empty()) ::CharLowerBuffW(w.data(), static_cast<DWORD>(w.size()));
    return w;
  }
  std::vector<platform::ArchiveViewRow> rows_;
  std::vector<std::size_t> shown_;
  // How many entries of shown_ have been given out; it never exceeds the size of shown_.
  std::size_t found_ = 0;
};

// Runs the thread's messages (the view's timer among them) until `done` or 5 s.
bool PumpUntil(const std::function<bool()>& done) {
  // The limit keeps a condition that never comes true from hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    ::MSG m;
    // PeekMessageW does not wait, so `done` is tested again even when no message arrives. It would
    // also remove a pending WM_QUIT, which a later message loop would then miss, so this must not
    // run after the main window is destroyed.
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
    ::Sleep(1);
  }
  return true;
}

std::wstring Clipboard() {
  std::wstring copied;
  if (::OpenClipboard(nullptr)) {
    // The clipboard owns this handle: it must not be freed, and the text is copied out before the
    // clipboard is closed. An empty string is returned when there is no text or the clipboard
    // cannot be opened.
    if (::HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
      copied = static_cast<const wchar_t*>(::GlobalLock(data));
      ::GlobalUnlock(data);
    }
    ::CloseClipboard();
  }
  return copied;
}

TEST(UiWin32Widgets, ArchiveViewListsAsTheSourceFindsSearchesShowsTheSelectedOneAndItsProblems) {
  Window win(L"Archive");
  ASSERT_NE(win.main, nullptr);
  int opened = 0;
  platform::ArchiveViewContent content;
  content.title = "\xC0\xF0\xF5\xE8\xE2";  // "Архив"
  content.columns = {"Time", "Verdict", "Check", "Text"};
  content.search_hint = "Search";
  content.open_file_label = "Open";
  content.copy_text_label = "Copy text";
  content.copy_path_label = "Copy path";
  content.open_file = [&] { ++opened; };
  auto source = std::make_shared<FixedSource>(std::vector<platform::ArchiveViewRow>{
      {"12:00", "\xD3\xF1\xEF\xE5\xF8\xED\xEE", "CRC 1DFA = 1DFA", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0", true},  // Успешно, "Привет, мир"
      {"12:05", "\xCE\xF8\xE8\xE1\xEA\xE0", "CRC 0000 = 1DFA", "hello\nworld", false},                              // Ошибка
      {"12:10", "\xD3\xF1\xEF\xE5\xF8\xED\xEE", "CRC 2B2B = 2B2B", "\xCF\xD0\xC8\xC2\xC5\xD2 \xF1\xED\xEE\xE2\xE0", true},  // "ПРИВЕТ снова"
  });
  content.source = source;
  ASSERT_TRUE(platform::ShowArchiveView(win.main, content));
  const ::HWND view = ::FindWindowW(L"VeskorArchiveView", nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(::GetWindow(view, GW_OWNER), win.native);
  const ::HWND list = ::FindWindowExW(view, nullptr, L"SysListView32", nullptr);
  const ::HWND search = ::FindWindowExW(view, nullptr, L"Edit", nullptr);
  // Takes the first button in the window's z-order, so the one that opens the file has to come
  // before the other buttons.
  const ::HWND open = ::FindWindowExW(view, nullptr, L"Button", nullptr);
  ASSERT_TRUE(list && search && open);
  // Rows are counted in the native list itself, while `state` asks the platform layer, so the two
  // can be checked against each other.
  const auto count = [&] { return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); };
  const auto state = [&] { return platform::GetArchiveViewState(win.main); };
  // One row at once, the others as the window is idle; the first one selected, in full below.
  EXPECT_EQ(count(), 1);
  // The source gives one row per Advance, so the remaining two need messages to be run before they
  // appear.
  ASSERT_TRUE(PumpUntil([&] { return !state().loading; }));
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(state().note, "found 3");
  EXPECT_EQ(state().selected, 0);
  EXPECT_EQ(state().details_report, "report of 12:00");
  EXPECT_EQ(::SendMessageW(reinterpret_cast<::HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0), 4);
  EXPECT_EQ(ItemText(list, 2, 1), L"Успешно");
  ASSERT_TRUE(platform::SelectArchiveViewRow(win.main, 1));
  EXPECT_EQ(state().details_text, "hello\nworld");
  EXPECT_EQ(state().details_report, "report of 12:05");

  struct Case {
    const wchar_t* typed;
    std::vector<std::wstring> times;
  };
  const Case cases[] = {
      {L"привет", {L"12:00", L"12:10"}}, {L"ПрИвЕт", {L"12:00", L"12:10"}}, {L"МИР", {L"12:00"}},
      {L"WORLD", {L"12:05"}},           {L"ошибка", {L"12:05"}},           {L"2b2b", {L"12:10"}},
      {L"нет такого", {}},              {L"", {L"12:00", L"12:05", L"12:10"}},
  };
  for (const Case& c : cases) {
    ::SetWindowTextW(search, c.typed);
    // PumpUntil tests its condition before running any message, so `loading` must already be true
    // when SetWindowTextW returns. Otherwise the rows of the previous search would be compared.
    ASSERT_TRUE(PumpUntil([&] { return !state().loading; }));
    std::vector<std::wstring> times;
    for (int i = 0; i < count(); ++i) times.push_back(ItemText(list, i, 0));
    EXPECT_EQ(times, c.times) << "search of length " << std::wstring(c.typed).size();
  }

  // Success rows are drawn green, failures red.
  for (int i = 0; i < 2; ++i) {
    // The notification a list sends before drawing a row is built by hand and sent to the view,
    // which answers by writing the text colour into it. No real painting is needed. The last
    // search was empty, so row 0 is the success of 12:00 and row 1 the failure of 12:05.
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdr.hwndFrom = list;
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
    ::SendMessageW(view, WM_NOTIFY, 12, reinterpret_cast<::LPARAM>(&cd));
    EXPECT_EQ(cd.clrText, i == 0 ? RGB(0, 128, 0) : RGB(192, 0, 0)) << i;
  }

  ::SendMessageW(open, BM_CLICK, 0, 0);
  EXPECT_EQ(opened, 1);

  // Ctrl+C copies the selected row's whole message, line breaks and all.
  ASSERT_TRUE(platform::SelectArchiveViewRow(win.main, 1));
  // The key is sent, not posted, so it has been handled in full by the time Ctrl is released.
  HoldCtrl(true);
  ::SendMessageW(list, WM_KEYDOWN, 'C', 1);
  HoldCtrl(false);
  EXPECT_EQ(Clipboard(), L"hello\r\nworld");

  // A problem shows inside the view: its text, the path (UTF-8, Cyrillic too) to copy.
  const std::string path = "C:\\\xd0\xb0\xd1\x80\xd1\x85\xd0\xb8\xd0\xb2\\log.txt";  // C:\архив\log.txt
  EXPECT_TRUE(platform::ShowArchiveViewProblem(win.main, "Open failed", path));
  EXPECT_EQ(state().problem, "Open failed");
  EXPECT_EQ(state().problem_path, path);
  ::HWND copy_path = nullptr;
  // Goes on from the button found last, and tells the buttons apart by their labels because they
  // share one class.
  for (::HWND b = ::FindWindowExW(view, nullptr, L"Button", nullptr); b != nullptr; b = ::FindWindowExW(view, b, L"Button", nullptr)) {
    wchar_t label[32] = {};
    ::GetWindowTextW(b, label, 32);
    if (std::wstring(label) == L"Copy path") copy_path = b;
  }
  ASSERT_NE(copy_path, nullptr);
  ::SendMessageW(copy_path, BM_CLICK, 0, 0);
  EXPECT_EQ(Clipboard(), L"C:\\архив\\log.txt");

  // Shown again: the same window, refilled from a new source, the problem gone.
  content.source = std::make_shared<FixedSource>(std::vector<platform::ArchiveViewRow>{{"13:00", "x", "y", "z", true}});
  ASSERT_TRUE(platform::ShowArchiveView(win.main, content));
  EXPECT_EQ(::FindWindowW(L"VeskorArchiveView", nullptr), view);
  ASSERT_TRUE(PumpUntil([&] { return !state().loading; }));
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(state().problem, "");
  win.Close();
  EXPECT_FALSE(::IsWindow(view));  // closed with its owner
  EXPECT_FALSE(platform::ShowArchiveViewProblem(win.main, "late", path));
}

TEST(UiWin32Widgets, FormDialogHookAnswersInsteadOfShowing) {
  platform::FormSpec form;
  form.fields = {platform::FormField{"Port", {}, 0, "COM1"}};
  int asked = 0;
  // The hook changes the caller's form in place, and its result becomes the result of
  // ShowFormDialog.
  platform::SetFormDialogHook([&](platform::FormSpec& f) {
    ++asked;
    f.fields[0].text = "COM7";
    return true;
  });
  EXPECT_TRUE(platform::ShowFormDialog(nullptr, form));
  // The hook is shared by the whole process; left set, it would answer the next test's dialog as
  // well.
  platform::SetFormDialogHook({});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(form.fields[0].text, "COM7");
  EXPECT_EQ(::FindWindowW(L"VeskorForm", nullptr), nullptr);
}

TEST(UiWin32Widgets, FormDialogGivesTheValuesShownOnOkAndKeepsThemOnCancel) {
  Window win(L"Form");
  ASSERT_NE(win.main, nullptr);
  // The same input is given both times, so only the closing button can account for a different
  // outcome.
  for (const int button : {IDOK, IDCANCEL}) {
    platform::FormSpec form;
    form.title = "Rig";
    form.fields = {platform::FormField{"Model", {"A", "B", "C"}, 0, ""},
                   platform::FormField{"Port", {}, 0, "COM1"}};
    std::vector<platform::FormField> seen;
    form.buttons = {platform::FormButton{"Check", [&](const std::vector<platform::FormField>& v) {
                                           seen = v;
                                           return std::string("\xC3\xEE\xF2\xEE\xE2\xEE");  // "Готово"
                                         }}};
    std::atomic<bool> answered{false};
    bool message_shown = false;
    // ShowFormDialog does not return until the dialog closes, so a second thread has to play the
    // user.
    std::thread user([&] {
      ::HWND dialog = nullptr;
      // Shown once it is built.
      for (int i = 0; i < 500 && (dialog == nullptr || !::IsWindowVisible(dialog)); ++i) {
        // Polls for up to about 5 s, 500 times 10 ms. Finding the window is not enough, as its
        // controls may not exist yet.
        dialog = ::FindWindowW(L"VeskorForm", nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // `answered` stays false here, which the assertion after the join reports.
      if (dialog == nullptr) return;
      ::SendMessageW(::FindWindowExW(dialog, nullptr, L"ComboBox", nullptr), CB_SETCURSEL, 2, 0);
      ::SendMessageW(::FindWindowExW(dialog, nullptr, L"Edit", nullptr), WM_SETTEXT, 0,
                     reinterpret_cast<::LPARAM>(L"Порт 3"));
      ::SendMessageW(::FindWindowExW(dialog, nullptr, L"Button", L"Check"), BM_CLICK, 0, 0);
      // The click was sent, so the button's function has run on the dialog's thread and its
      // returned text is already on show.
      message_shown = ::FindWindowExW(dialog, nullptr, L"Static", L"Готово") != nullptr;
      ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      answered = true;
    });
    const bool ok = platform::ShowFormDialog(win.main, form);
    user.join();
    ASSERT_TRUE(answered.load());
    EXPECT_TRUE(message_shown);
    ASSERT_EQ(seen.size(), 2u);
    // CB_SETCURSEL does not notify the parent, so the choice gets here only if the values are read
    // from the controls themselves.
    EXPECT_EQ(seen[0].chosen, 2);
    EXPECT_EQ(seen[1].text, "\xCF\xEE\xF0\xF2 3");  // "Порт 3"
    EXPECT_EQ(ok, button == IDOK);
    // On cancel the form keeps 0 and "COM1", although the Check button was already given 2 and the
    // new port.
    EXPECT_EQ(form.fields[0].chosen, button == IDOK ? 2 : 0);
    EXPECT_EQ(form.fields[1].text, button == IDOK ? "\xCF\xEE\xF0\xF2 3" : "COM1");
    EXPECT_EQ(::FindWindowW(L"VeskorForm", nullptr), nullptr);
    // A modal dialog disables its owner while open; left disabled, the main window would take no
    // more input.
    EXPECT_TRUE(::IsWindowEnabled(win.native));
  }
  win.Close();
}

}  // namespace
