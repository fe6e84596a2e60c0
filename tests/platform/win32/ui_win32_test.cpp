// What the Win32 backend's windows show beyond the contract (tests/platform/contract),
// under Wine: the waterfall's caption box; the archive view's list control (its items,
// columns and colours), its buttons, the clipboard and its owner; the form dialog driven
// as a user would; the texts of dialog buttons on a real message box and form; the
// status bar's native parts and their tips. The native windows are found by their classes and looked at with the
// Win32 API.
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
#include "window_driver.h"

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
  // Still null while CreateMainWindow runs, so code reached from the window procedure during
  // creation must use the handle it is passed.
  Handle main = nullptr;
  Handle pane = nullptr;
  ::HWND native = nullptr;
  // Whole WPARAMs, with the id in the low word and the notification code in the high one.
  std::vector<WPARAM> commands;
  std::function<void(Handle, std::uint32_t, WPARAM, LPARAM)> on;

  // The window procedure captures this object's address, so the object must stay where it is and
  // outlive the native window. The tests call Close before it goes out of scope.
  explicit Window(const wchar_t* title, std::vector<platform::MenuItem> menu = {}) {
    // Static, so the argument count and strings stay valid after the constructor returns. InitUi
    // runs again for each Window made, and must succeed each time.
    static int argc = 1;
    static char name[] = "ui_win32_widgets_test";
    static char* argv[] = {name, nullptr};
    EXPECT_TRUE(platform::InitUi(argc, argv));
    platform::WindowSpec spec;
    // Characters are narrowed one by one, which keeps ASCII titles intact. The native lookup below
    // needs the same title in both forms.
    for (const wchar_t* t = title; *t != 0; ++t) spec.title += static_cast<char>(*t);
    spec.width = 500;
    spec.height = 400;
    spec.menu = std::move(menu);
    spec.proc = [this](Handle hwnd, std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
      // WM_CREATE arrives inside CreateMainWindow, so the pane exists by the time main is
      // assigned.
      if (msg == WM_CREATE) pane = platform::CreateControl(hwnd, platform::ControlKind::Edit, 4, 4, 100, 200, 60, "");
      if (msg == WM_COMMAND) commands.push_back(w);
      if (on) on(hwnd, msg, w, l);
      if (msg == WM_DESTROY) platform::PostQuitMessage(0);
      return platform::DefWindowProc(hwnd, msg, w, l);
    };
    main = platform::CreateMainWindow(spec);
    // Tests that use the Win32 API need the system's handle, which is looked up by class and
    // title.
    native = ::FindWindowW(L"VeskorMainWindow", title);
  }

  // Destroys the window and lets the loop see the end.
  void Close() {
    // The loop has to run to take the quit message posted on WM_DESTROY; left in the queue, it
    // would end a later test's loop. If nothing was destroyed there is no quit to wait for, so the
    // loop is skipped.
    if (platform::DestroyWindow(main)) platform::RunMessageLoop();
  }
};

TEST(UiWin32, WaterfallCaptionSitsOnABlackBox) {
  Window win(L"Waterfall");
  ASSERT_NE(win.main, nullptr);
  const Handle wf = platform::CreateWaterfall(win.main, 9, 0, 0, 256, 64, 0.0, 1000.0);
  ASSERT_NE(wf, nullptr);
  ASSERT_TRUE(platform::SetWindowText(wf, "\xC2\xEE\xE4\xE0"));  // "Вода"
  const window_driver::Picture p = window_driver::Paint(wf);
  // The waterfall is 256 wide, so its last column is 255 and this point lies two columns in from
  // it, near the top.
  EXPECT_EQ(p.At(253, 3), 0x000000u);
  win.Close();
}

// Sets the keyboard state as if Ctrl were held (or not) for the next key read.
void HoldCtrl(bool down) {
  // The present state is read first, so keys other than Ctrl keep theirs. SetKeyboardState affects
  // the calling thread, so the window that reads the key must belong to it.
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  // The high bit marks a key as down. The general and the left Ctrl are set alike, so a check of
  // either agrees.
  keys[VK_CONTROL] = down ? 0x80 : 0;
  keys[VK_LCONTROL] = keys[VK_CONTROL];
  ::SetKeyboardState(keys);
}

// The list writes into the buffer given in the item. Text beyond 255 characters is cut, and a row
// that does not exist leaves the zeroed buffer, hence an empty string.
std::wstring ItemText(::HWND list, int item, int column) {
  wchar_t buf[256] = {};
  LVITEMW it{};
  it.iSubItem = column;
  it.pszText = buf;
  it.cchTextMax = 256;
  ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<::WPARAM>(item), reinterpret_cast<::LPARAM>(&it));
  return buf;
}

// Rows over a fixed list, given out one per Advance as a source reading a large archive
// would, searched in any letter case.
class FixedSource final : public platform::ArchiveViewSource {
 public:
  // An empty search matches every row, so the source starts with the full list matched but none of
  // it given out yet.
  explicit FixedSource(std::vector<platform::ArchiveViewRow> rows) : rows_(std::move(rows)) { Search(""); }
  // Counts the rows given out so far, not the matches, so the view sees the list grow.
  std::size_t RowCount() override { return found_; }
  // A view row is a position among the matches, which leads to the row in the fixed list. It must
  // be below RowCount.
  platform::ArchiveViewRow Row(std::size_t row) override { return rows_[shown_[row]]; }
  platform::ArchiveViewDetails Details(std::size_t row) override {
    const platform::ArchiveViewRow& r = rows_[shown_[row]];
    return {r.text, "report of " + r.time};
  }
  // Starts over: the matches are found at once, but the count given out falls to 0 and has to be
  // raised again by Advance.
  void Search(const std::string& text) override {
    shown_.clear();
    found_ = 0;
    const std::wstring needle = Lower(text);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const platform::ArchiveViewRow& r = rows_[i];
      // The line breaks between the fields keep a search text without one from matching across two
      // fields.
      if (Lower(r.time + "\n" + r.verdict + "\n" + r.check + "\n" + r.text).find(needle) != std::wstring::npos)
        shown_.push_back(i);
    }
  }
  // Gives out one more match and tells whether others remain. With three matches the calls return
  // true, true, false; with none, the first returns false.
  bool Advance() override {
    ++advances;
    if (found_ < shown_.size()) ++found_;
    return found_ < shown_.size();
  }
  std::string Note() override { return "found " + std::to_string(found_); }
  int advances = 0;

 private:
  // CP1251 has one byte per character, so the wide string needs as many places as there are bytes.
  // Lowering is done on the wide text so that Cyrillic letters are covered too. Empty text skips
  // the conversion, which fails on a length of 0.
  static std::wstring Lower(const std::string& cp1251) {
    std::wstring w(cp1251.size(), L'\0');
    if (!cp1251.empty())
      ::MultiByteToWideChar(1251, 0, cp1251.data(), static_cast<int>(cp1251.size()), w.data(), static_cast<int>(w.size()));
    if (!w.empty()) ::CharLowerBuffW(w.data(), static_cast<DWORD>(w.size()));
    return w;
  }
  std::vector<platform::ArchiveViewRow> rows_;
  // Indexes into rows_ of the matches, in the list's order. The first found_ of them have been
  // given out, so found_ does not exceed this size.
  std::vector<std::size_t> shown_;
  std::size_t found_ = 0;
};

// Runs the thread's messages (the view's timer among them) until `done` or 5 s.
bool PumpUntil(const std::function<bool()>& done) {
  // The deadline is looked at between drains of the queue, and a condition that already holds
  // returns before any message is handled.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    ::MSG m;
    // Windows makes timer messages only when nothing else is waiting, so the queue is drained
    // until it is empty to let the view's timer in.
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
    ::Sleep(1);
  }
  return true;
}

// Gives an empty string when the clipboard cannot be opened or holds no Unicode text.
std::wstring Clipboard() {
  std::wstring copied;
  if (::OpenClipboard(nullptr)) {
    if (::HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
      // The memory belongs to the clipboard, so the text is copied before it is unlocked and the
      // clipboard closed.
      copied = static_cast<const wchar_t*>(::GlobalLock(data));
      ::GlobalUnlock(data);
    }
    ::CloseClipboard();
  }
  return copied;
}

// The steps build on each other: the searches run on the filled list, the last search brings all
// rows back for the colour and copy checks, and the problem shown must be gone on the second
// showing.
TEST(UiWin32, ArchiveViewListsAsTheSourceFindsSearchesShowsTheSelectedOneAndItsProblems) {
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
  // The closing flag makes the first and third rows successes and the second a failure. The same
  // Russian word stands in two rows in different letter case, and the second row's text has a line
  // break for the copying check.
  auto source = std::make_shared<FixedSource>(std::vector<platform::ArchiveViewRow>{
      {"12:00", "\xD3\xF1\xEF\xE5\xF8\xED\xEE", "CRC 1DFA = 1DFA", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0", true},  // Успешно, "Привет, мир"
      {"12:05", "\xCE\xF8\xE8\xE1\xEA\xE0", "CRC 0000 = 1DFA", "hello\nworld", false},                              // Ошибка
      {"12:10", "\xD3\xF1\xEF\xE5\xF8\xED\xEE", "CRC 2B2B = 2B2B", "\xCF\xD0\xC8\xC2\xC5\xD2 \xF1\xED\xEE\xE2\xE0", true},  // "ПРИВЕТ снова"
  });
  content.source = source;
  ASSERT_TRUE(platform::ShowArchiveView(win.main, content));
  const ::HWND view = ::FindWindowW(L"VeskorArchiveView", nullptr);
  ASSERT_NE(view, nullptr);
  // The view must be owned by the main window, which is what makes it close together with it at
  // the end.
  EXPECT_EQ(::GetWindow(view, GW_OWNER), win.native);
  const ::HWND list = ::FindWindowExW(view, nullptr, L"SysListView32", nullptr);
  const ::HWND search = ::FindWindowExW(view, nullptr, L"Edit", nullptr);
  // FindWindowExW gives the first child button; the click further down expects that to be the one
  // that opens the file.
  const ::HWND open = ::FindWindowExW(view, nullptr, L"Button", nullptr);
  ASSERT_TRUE(list && search && open);
  const auto count = [&] { return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); };
  const auto state = [&] { return platform::GetArchiveViewState(win.main); };
  // One row at once, the others as the window is idle; the first one selected, in full below.
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(PumpUntil([&] { return !state().loading; }));
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(state().note, "found 3");
  EXPECT_EQ(state().selected, 0);
  EXPECT_EQ(state().details_report, "report of 12:00");
  EXPECT_EQ(::SendMessageW(reinterpret_cast<::HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0), 4);
  // Row and column count from 0: this is the third row's verdict, which went in as CP1251 and must
  // come out as the same word in Unicode.
  EXPECT_EQ(ItemText(list, 2, 1), L"Успешно");
  ASSERT_TRUE(platform::SelectArchiveViewRow(win.main, 1));
  // The details keep the bare line break of the source's text; the change to CR LF is checked on
  // the clipboard below.
  EXPECT_EQ(state().details_text, "hello\nworld");
  EXPECT_EQ(state().details_report, "report of 12:05");

  struct Case {
    const wchar_t* typed;
    std::vector<std::wstring> times;
  };
  // Letter case differs between the typed text and the rows in both alphabets. "2b2b" finds only
  // the 12:10 row by its check column. The empty search must stay last, as the checks below need
  // rows 0 and 1 back.
  const Case cases[] = {
      {L"привет", {L"12:00", L"12:10"}}, {L"ПрИвЕт", {L"12:00", L"12:10"}}, {L"МИР", {L"12:00"}},
      {L"WORLD", {L"12:05"}},           {L"ошибка", {L"12:05"}},           {L"2b2b", {L"12:10"}},
      {L"нет такого", {}},              {L"", {L"12:00", L"12:05", L"12:10"}},
  };
  for (const Case& c : cases) {
    ::SetWindowTextW(search, c.typed);
    // A search gives its rows out gradually, so the list is read once loading has ended.
    ASSERT_TRUE(PumpUntil([&] { return !state().loading; }));
    std::vector<std::wstring> times;
    for (int i = 0; i < count(); ++i) times.push_back(ItemText(list, i, 0));
    // The length stands in for the text, since a wide string does not print to the narrow test
    // log.
    EXPECT_EQ(times, c.times) << "search of length " << std::wstring(c.typed).size();
  }

  // Success rows are drawn green, failures red.
  for (int i = 0; i < 2; ++i) {
    // A made-up notification, like the one the list sends its parent before drawing a row. The
    // view answers by filling in clrText, so the colours can be checked without painting.
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdr.hwndFrom = list;
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
    ::SendMessageW(view, WM_NOTIFY, 12, reinterpret_cast<::LPARAM>(&cd));
    EXPECT_EQ(cd.clrText, i == 0 ? RGB(0, 128, 0) : RGB(192, 0, 0)) << i;
  }

  ::SendMessageW(open, BM_CLICK, 0, 0);
  // SendMessageW returns after the click has been handled, so the callback must have run by now.
  EXPECT_EQ(opened, 1);

  // Ctrl+C copies the selected row's whole message, line breaks and all.
  ASSERT_TRUE(platform::SelectArchiveViewRow(win.main, 1));
  // Ctrl is held around this one key message and let go at once, so the later steps do not see it.
  HoldCtrl(true);
  ::SendMessageW(list, WM_KEYDOWN, 'C', 1);
  HoldCtrl(false);
  // Windows clipboard text breaks lines with CR LF, so the single line feed of the source's text
  // has to be widened.
  EXPECT_EQ(Clipboard(), L"hello\r\nworld");

  // A problem shows inside the view: its text, the path (UTF-8, Cyrillic too) to copy.
  const std::string path = "C:\\\xd0\xb0\xd1\x80\xd1\x85\xd0\xb8\xd0\xb2\\log.txt";  // C:\архив\log.txt
  EXPECT_TRUE(platform::ShowArchiveViewProblem(win.main, "Open failed", path));
  EXPECT_EQ(state().problem, "Open failed");
  // The path must come back byte for byte in UTF-8, while the view's other Cyrillic texts are
  // given in CP1251.
  EXPECT_EQ(state().problem_path, path);
  ::HWND copy_path = nullptr;
  // Goes through the child buttons by passing the last one found as the starting point, until none
  // is left. This finds the button by its label, whatever its place among the others.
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
  // The same handle shows that the open view was reused, not replaced by a second one.
  EXPECT_EQ(::FindWindowW(L"VeskorArchiveView", nullptr), view);
  ASSERT_TRUE(PumpUntil([&] { return !state().loading; }));
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(state().problem, "");
  win.Close();
  // Windows destroys owned windows with their owner, so the view's handle is dead after Close. A
  // problem reported later must be refused instead of bringing up a view.
  EXPECT_FALSE(::IsWindow(view));  // closed with its owner
  EXPECT_FALSE(platform::ShowArchiveViewProblem(win.main, "late", path));
}

TEST(UiWin32, FormDialogGivesTheValuesShownOnOkAndKeepsThemOnCancel) {
  Window win(L"Form");
  ASSERT_NE(win.main, nullptr);
  // Both rounds make the same edits and press the same check button; the last button alone
  // differs, so any difference in the result comes from it.
  for (const int button : {IDOK, IDCANCEL}) {
    platform::FormSpec form;
    form.title = "Rig";
    // The field with choices appears as a combo box and the one with an empty list as a text box,
    // which is how the user thread finds them.
    form.fields = {platform::FormField{"Model", {"A", "B", "C"}, 0, ""},
                   platform::FormField{"Port", {}, 0, "COM1"}};
    std::vector<platform::FormField> seen;
    // The callback gets the values as they stand in the dialog, before OK or Cancel, and the
    // string it returns is shown inside the dialog.
    form.buttons = {platform::FormButton{"Check", [&](const std::vector<platform::FormField>& v) {
                                           seen = v;
                                           return std::string("\xC3\xEE\xF2\xEE\xE2\xEE");  // "Готово"
                                         }}};
    std::atomic<bool> answered{false};
    bool message_shown = false;
    // ShowFormDialog blocks this thread while the dialog is up, so a second thread acts as the
    // user. SendMessageW waits for the dialog's thread to handle a message, so the steps take
    // effect in the order written.
    std::thread user([&] {
      ::HWND dialog = nullptr;
      // Shown once it is built.
      for (int i = 0; i < 500 && (dialog == nullptr || !::IsWindowVisible(dialog)); ++i) {
        dialog = ::FindWindowW(L"VeskorForm", nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (dialog == nullptr) return;
      ::SendMessageW(::FindWindowExW(dialog, nullptr, L"ComboBox", nullptr), CB_SETCURSEL, 2, 0);
      ::SendMessageW(::FindWindowExW(dialog, nullptr, L"Edit", nullptr), WM_SETTEXT, 0,
                     reinterpret_cast<::LPARAM>(L"Порт 3"));
      ::SendMessageW(::FindWindowExW(dialog, nullptr, L"Button", L"Check"), BM_CLICK, 0, 0);
      // The click has been handled by now, so the returned message must already stand in a static
      // control.
      message_shown = ::FindWindowExW(dialog, nullptr, L"Static", L"Готово") != nullptr;
      ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      answered = true;
    });
    const bool ok = platform::ShowFormDialog(win.main, form);
    // The join comes before the checks: it makes what the user thread wrote visible here, the
    // plain bool included.
    user.join();
    ASSERT_TRUE(answered.load());
    EXPECT_TRUE(message_shown);
    ASSERT_EQ(seen.size(), 2u);
    // Choices count from 0, so 2 is "C". The text typed as Unicode must arrive in CP1251.
    EXPECT_EQ(seen[0].chosen, 2);
    EXPECT_EQ(seen[1].text, "\xCF\xEE\xF0\xF2 3");  // "Порт 3"
    EXPECT_EQ(ok, button == IDOK);
    // OK writes the edits back into the form, 2 and the new port. Cancel leaves what the caller
    // put in, 0 and COM1, although the callback saw the edits.
    EXPECT_EQ(form.fields[0].chosen, button == IDOK ? 2 : 0);
    EXPECT_EQ(form.fields[1].text, button == IDOK ? "\xCF\xEE\xF0\xF2 3" : "COM1");
    EXPECT_EQ(::FindWindowW(L"VeskorForm", nullptr), nullptr);
    // A modal dialog disables its owner, so the main window must be enabled again afterwards or it
    // would take no input.
    EXPECT_TRUE(::IsWindowEnabled(win.native));
  }
  win.Close();
}

// The first top-level window of this process of `cls` that is visible, within 5 s.
::HWND AwaitWindow(const wchar_t* cls, const wchar_t* title) {
  // 500 tries 10 ms apart make about 5 seconds. A window can be found before it is shown, so
  // visibility is required too. A null title matches any title.
  for (int i = 0; i < 500; ++i) {
    const ::HWND found = ::FindWindowW(cls, title);
    if (found != nullptr && ::IsWindowVisible(found)) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

// Text beyond 63 characters is cut, and an id with no control gives an empty string.
std::wstring DialogItemText(::HWND dialog, int id) {
  wchar_t text[64] = {};
  ::GetDlgItemTextW(dialog, id, text, 64);
  return text;
}

TEST(UiWin32, DialogButtonTextsReachTheMessageBoxAndTheForm) {
  Window win(L"Buttons");
  ASSERT_NE(win.main, nullptr);
  // The texts hold for later dialogs, not just the next one: the message box and the form below
  // both show them. They are set back at the end so that tests run afterwards find the English
  // ones.
  platform::SetDialogButtonTexts("\xCE\xCA", "\xCE\xF2\xEC\xE5\xED\xE0");  // "ОК", "Отмена"
  std::wstring box_ok;
  std::thread user([&] {
    // #32770 is the system's class for dialogs, message boxes included, so the title is needed to
    // tell this one apart.
    const ::HWND box = AwaitWindow(L"#32770", L"Box");
    if (box == nullptr) return;
    // The text is read before the answer is posted, because the box is gone once the answer has
    // been handled.
    box_ok = DialogItemText(box, IDOK);
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  EXPECT_EQ(platform::MessageBox(win.main, "text", "Box", platform::MessageBoxIcon::None), IDOK);
  user.join();
  EXPECT_EQ(box_ok, L"ОК");

  std::wstring form_ok, form_cancel;
  platform::FormSpec form;
  form.title = "Rig";
  form.fields = {platform::FormField{"Port", {}, 0, "COM1"}};
  std::thread form_user([&] {
    const ::HWND dialog = AwaitWindow(L"VeskorForm", nullptr);
    if (dialog == nullptr) return;
    form_ok = DialogItemText(dialog, IDOK);
    form_cancel = DialogItemText(dialog, IDCANCEL);
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  // The form is cancelled, so it must return false; what matters here is the two texts read while
  // it was up.
  EXPECT_FALSE(platform::ShowFormDialog(win.main, form));
  form_user.join();
  EXPECT_EQ(form_ok, L"ОК");
  EXPECT_EQ(form_cancel, L"Отмена");
  platform::SetDialogButtonTexts("OK", "Cancel");
  win.Close();
}

TEST(UiWin32, FormLabelsAreNeverCut) {
  Window win(L"Labels");
  ASSERT_NE(win.main, nullptr);
  const std::wstring long_label = L"Порт (устройство или узел сети: COM3, /dev/ttyUSB0, localhost:4532)";
  // Two bytes per character is more than CP1251 needs; the string is then cut to the number of
  // bytes written.
  std::string label_cp1251(long_label.size() * 2, '\0');
  label_cp1251.resize(static_cast<std::size_t>(
      ::WideCharToMultiByte(1251, 0, long_label.data(), static_cast<int>(long_label.size()), label_cp1251.data(),
                            static_cast<int>(label_cp1251.size()), nullptr, nullptr)));
  platform::FormSpec form;
  form.title = "Rig";
  form.fields = {platform::FormField{"Model", {"A"}, 0, ""}, platform::FormField{label_cp1251, {}, 0, "COM1"}};
  // These starting values fail both checks at the end if the label is not found: 0 is not above
  // 150, and -1 is below 0.
  int label_w = -1, text_w = 0;
  std::thread user([&] {
    const ::HWND dialog = AwaitWindow(L"VeskorForm", nullptr);
    if (dialog == nullptr) return;
    // The search is by the full text, so a label whose text had been shortened would not be found.
    const ::HWND label = ::FindWindowExW(dialog, nullptr, L"Static", long_label.c_str());
    if (label != nullptr) {
      ::RECT r{};
      ::GetClientRect(label, &r);
      // A client rectangle starts at 0, so its right edge is the width.
      label_w = r.right;
      const ::HDC dc = ::GetDC(label);
      // A fresh device context has the system font, so the label's own is selected before
      // measuring; otherwise the width would be that of another font. The old one is put back
      // before the context is released.
      const ::HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<::HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
      ::SIZE size{};
      ::GetTextExtentPoint32W(dc, long_label.c_str(), static_cast<int>(long_label.size()), &size);
      ::SelectObject(dc, old);
      ::ReleaseDC(label, dc);
      text_w = size.cx;
    }
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  platform::ShowFormDialog(win.main, form);
  user.join();
  EXPECT_GT(text_w, 150);
  // The text's width on one line must fit in the label's client area.
  EXPECT_GE(label_w, text_w);
  win.Close();
}

// The tooltip window of this thread owned by `owner`.
::HWND TipsOwnedBy(::HWND owner) {
  // EnumThreadWindows takes a plain function with one parameter, so the owner to look for and the
  // window found travel together in this struct. Only the calling thread's windows are seen, so
  // call this from the thread that made them.
  struct Search {
    ::HWND owner;
    ::HWND found;
  } search{owner, nullptr};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](::HWND hwnd, ::LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t cls[64] = {};
        ::GetClassNameW(hwnd, cls, 64);
        if (std::wstring(cls) == TOOLTIPS_CLASSW && ::GetWindow(hwnd, GW_OWNER) == s->owner) s->found = hwnd;
        // Returning false ends the enumeration, so the first match is kept.
        return s->found == nullptr;
      },
      reinterpret_cast<::LPARAM>(&search));
  return search.found;
}

// A key typed in a menu that is no item's letter: the item whose letter is on the same
// key of the other keyboard layout is chosen ("h" for "&Режимы", "j" for "&О программе").
TEST(UiWin32, MenuLettersWorkFromTheKeysOfEitherLayout) {
  using platform::MenuCommand;
  Window win(L"Letters", {platform::MenuPopup("&\xD0\xE5\xE6\xE8\xEC\xFB", {MenuCommand("&\xD0\xE0\xF6\xE8\xFF", 130)}),
                          platform::MenuPopup("&\xCE \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE5", {MenuCommand("&\xC0\xE2\xF2\xEE\xF0", 202)})});
  ASSERT_NE(win.main, nullptr);
  const ::HMENU bar = ::GetMenu(win.native);
  ASSERT_NE(bar, nullptr);
  struct Case {
    wchar_t typed;
    ::HMENU menu;
    // The low word is the item's position, counted from 0, and the high word the action: (1,
    // MNC_EXECUTE) opens the second menu.
    LRESULT chosen;
  };
  // The last three cases are a Cyrillic letter that matches its item directly, a Latin letter
  // looked up in the second menu's own items, and a letter with no item on either layout, which
  // must give 0.
  for (const Case& c : {Case{L'h', bar, MAKELRESULT(0, MNC_EXECUTE)}, Case{L'H', bar, MAKELRESULT(0, MNC_EXECUTE)},
                        Case{L'j', bar, MAKELRESULT(1, MNC_EXECUTE)}, Case{L'\u043E', bar, MAKELRESULT(1, MNC_EXECUTE)},
                        Case{L'f', ::GetSubMenu(bar, 1), MAKELRESULT(0, MNC_EXECUTE)}, Case{L'q', bar, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.typed));
    // This is the message Windows sends when a typed letter matches no item, with the open menu in
    // lParam. Sent directly, it gives the answer without a menu being opened.
    EXPECT_EQ(::SendMessageW(win.native, WM_MENUCHAR, MAKEWPARAM(c.typed, 0), reinterpret_cast<::LPARAM>(c.menu)),
              c.chosen);
  }
  win.Close();
}

TEST(UiWin32, StatusPartsAreNativePartsAsWideAsTheirTextsWithMultiLineTips) {
  Window win(L"Parts");
  ASSERT_NE(win.main, nullptr);
  const Handle sb = platform::CreateControl(win.main, platform::ControlKind::StatusBar, 0, 0, 0, 0, 0, "");
  ASSERT_NE(sb, nullptr);
  const ::HWND bar = ::FindWindowExW(win.native, nullptr, STATUSCLASSNAMEW, nullptr);
  ASSERT_NE(bar, nullptr);
  // SB_GETPARTS returns the number of parts and fills in their right edges, so the buffer of 8 is
  // cut to the parts there are.
  const auto edges = [&] {
    std::vector<int> e(8, 0);
    e.resize(static_cast<std::size_t>(::SendMessageW(bar, SB_GETPARTS, 8, reinterpret_cast<::LPARAM>(e.data()))));
    return e;
  };
  EXPECT_EQ(edges().size(), 1u);
  ASSERT_TRUE(platform::SetStatusParts(sb, {{"8/1000", "Mode\nCentre 1000 Hz", false, ""}, {"RX", "", false, ""}}));
  std::vector<int> e = edges();
  // Two parts were given but three are expected: the bar's own text part comes first, so the given
  // ones have indexes 1 and 2.
  ASSERT_EQ(e.size(), 3u);
  // Edges are right ends, so the width of part 2 is its edge less that of part 1.
  const int short_w = e[2] - e[1];
  const int text_w = platform::MeasureText(sb, "RX").w;
  // The part must have a little room around its text, but not more than 30 pixels of it.
  EXPECT_GE(short_w, text_w + 4);
  EXPECT_LE(short_w, text_w + 30);
  wchar_t part[32] = {};
  ::SendMessageW(bar, SB_GETTEXTW, 1, reinterpret_cast<::LPARAM>(part));
  EXPECT_EQ(std::wstring(part), L"8/1000");
  // A longer text, a wider part; the text part gives the room.
  ASSERT_TRUE(platform::SetStatusParts(sb, {{"8/1000", "Mode\nCentre 1000 Hz", false, ""}, {"TRANSMITTING", "", true, ""}}));
  e = edges();
  ASSERT_EQ(e.size(), 3u);
  // The part must grow by as much as the text did, give or take 2 pixels. If the texts measured 16
  // and 90, it would have to grow by more than 72.
  EXPECT_GT(e[2] - e[1], short_w + platform::MeasureText(sb, "TRANSMITTING").w - text_w - 2);
  // The alert part is drawn by its owner.
  EXPECT_NE(::SendMessageW(bar, SB_GETTEXTLENGTHW, 2, 0) & (SBT_OWNERDRAW << 16), 0);
  // One tip, with its line break, in a tooltip that wraps only at line breaks.
  const ::HWND tips = TipsOwnedBy(win.native);
  ASSERT_NE(tips, nullptr);
  // The second part's tip is empty, so it must not be registered as a tool.
  EXPECT_EQ(::SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 1);
  // A tooltip breaks lines only once a maximum width is set; without one this message gives -1 and
  // the tip stays on one line.
  EXPECT_GT(::SendMessageW(tips, TTM_GETMAXTIPWIDTH, 0, 0), 0);
  wchar_t tip[64] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // A tool is known by its window and id together. The id 1 here equals the index of the part the
  // tip belongs to.
  tool.hwnd = bar;
  tool.uId = 1;
  tool.lpszText = tip;
  ::SendMessageW(tips, TTM_GETTEXTW, 64, reinterpret_cast<::LPARAM>(&tool));
  EXPECT_EQ(std::wstring(tip), L"Mode\nCentre 1000 Hz");
  // An empty list brings the bar back to its single text part, and the tips have to go with the
  // parts, or one would be left for a part that is no longer there.
  ASSERT_TRUE(platform::SetStatusParts(sb, {}));
  EXPECT_EQ(edges().size(), 1u);
  EXPECT_EQ(::SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 0);
  win.Close();
}

}  // namespace
