// The Win32 window backend under a real window system (Wine in a virtual X server):
// the order of the window procedure's messages, Windows-1251 texts through the W API,
// typing into a pane, and calls from other threads before and after the message loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui.h"

namespace {

using namespace platform;

struct Recorder {
  std::vector<std::uint32_t> messages;
  LPARAM size = 0;
  HWND status = nullptr;
  HWND edit = nullptr;
  HWND button = nullptr;
  std::vector<WPARAM> commands;
};

HWND MakeWindow(Recorder& r) {
  static int argc = 1;
  static char name[] = "ui_win32_test";
  static char* argv[] = {name, nullptr};
  EXPECT_TRUE(InitUi(argc, argv));
  WindowSpec spec;
  spec.title = "Test";
  spec.menu = {MenuPopup("&File", {MenuCommand("E&xit", 108)})};
  spec.proc = [&r](HWND hwnd, std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_GETMINMAXINFO || msg == WM_CREATE || msg == WM_SIZE || msg == WM_MOVE) r.messages.push_back(msg);
    if (msg == WM_SIZE) r.size = l;
    if (msg == WM_CREATE) {
      r.status = CreateControl(hwnd, ControlKind::StatusBar, 3, 0, 0, 0, 0, "");
      r.edit = CreateControl(hwnd, ControlKind::Edit, 4, 4, 4, 200, 60, "");
      r.button = CreateControl(hwnd, ControlKind::Button, 5, 210, 4, 80, 30, "OK");
    }
    if (msg == WM_COMMAND) {
      r.commands.push_back(w);
      if (LoWord(w) == 108) DestroyWindow(hwnd);
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(hwnd, msg, w, l);
  };
  return CreateMainWindow(spec);
}

// Every Windows-1251 byte the code page defines, printable ones only.
std::string AllCp1251() {
  std::string s;
  for (int b = 0x20; b <= 0xFF; ++b)
    if (b != 0x7F && b != 0x98) s += static_cast<char>(b);
  return s;
}

TEST(UiWin32, CreationTellsMinMaxThenCreateThenSizeAndMove) {
  Recorder r;
  HWND main = MakeWindow(r);
  ASSERT_NE(main, nullptr);
  ASSERT_GE(r.messages.size(), 4u);
  EXPECT_EQ(r.messages.front(), WM_GETMINMAXINFO);
  std::vector<std::uint32_t> rest;
  for (std::uint32_t m : r.messages)
    if (m != WM_GETMINMAXINFO) rest.push_back(m);
  EXPECT_EQ(rest, (std::vector<std::uint32_t>{WM_CREATE, WM_SIZE, WM_MOVE}));
  const RECT client = GetClientRect(main);
  EXPECT_EQ(LoWord(static_cast<WPARAM>(r.size)), client.right);
  EXPECT_EQ(HiWord(static_cast<WPARAM>(r.size)), client.bottom);
  // The status bar docks at the bottom of the client area, across its width.
  const RECT bar = GetWindowRect(r.status);
  const RECT outer = GetWindowRect(main);
  EXPECT_GT(bar.bottom - bar.top, 0);
  EXPECT_LE(bar.bottom, outer.bottom);
  EXPECT_TRUE(DestroyWindow(main));
  EXPECT_FALSE(SetWindowText(r.edit, "gone"));
  EXPECT_EQ(RunMessageLoop(), 0);  // WM_DESTROY asked to end it; it ends at once
}

TEST(UiWin32, Windows1251TextsComeBackByteForByte) {
  Recorder r;
  HWND main = MakeWindow(r);
  ASSERT_NE(main, nullptr);
  const std::string all = AllCp1251();
  for (HWND h : {main, r.button, r.status, r.edit}) {
    ASSERT_TRUE(SetWindowText(h, all));
    EXPECT_EQ(GetWindowText(h), all);
  }
  ASSERT_TRUE(SetStatusText(r.status, "\xD3\xF1\xEF\xE5\xF8\xED\xEE"));  // "Успешно"
  EXPECT_EQ(GetWindowText(r.status), "\xD3\xF1\xEF\xE5\xF8\xED\xEE");
  // Pane line breaks: CR LF, lone CR and lone LF all read back as CR LF.
  ASSERT_TRUE(SetWindowText(r.edit, "a\rb\nc\r\nd"));
  EXPECT_EQ(GetWindowText(r.edit), "a\r\nb\r\nc\r\nd");
  DestroyWindow(main);
  RunMessageLoop();
}

TEST(UiWin32, SendCharTypesAsTheKeyboardDoes) {
  Recorder r;
  HWND main = MakeWindow(r);
  ASSERT_NE(main, nullptr);
  struct Case {
    std::string bytes;
    std::string pane;
  };
  const Case cases[] = {
      {"ab\x08" "c", "ac"},
      {"a\r\nb", "a\r\nb"},      // CR LF is one break
      {"a\n\nb", "a\r\n\r\nb"},  // two LFs, two breaks
      {"a\rb", "a\r\nb"},
      {"a\tb", "a\tb"},
      {"a\x01\x1b" "b", "ab"},   // other control bytes do nothing
      {"\xCF\xF0\xE8\xE2\xE5\xF2", "\xCF\xF0\xE8\xE2\xE5\xF2"},  // "Привет"
      {"x\r\n\x08y", "xy"},      // backspace takes a line break whole
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetWindowText(r.edit, ""));
    for (char b : c.bytes) ASSERT_TRUE(SendChar(r.edit, static_cast<unsigned char>(b)));
    EXPECT_EQ(GetWindowText(r.edit), c.pane) << "typed bytes of length " << c.bytes.size();
  }
  EXPECT_FALSE(SendChar(r.button, 'a'));
  DestroyWindow(main);
  RunMessageLoop();
}

TEST(UiWin32, OtherThreadsRunOnTheLoopAndFailAtOnceAfterIt) {
  Recorder r;
  HWND main = MakeWindow(r);
  ASSERT_NE(main, nullptr);
  std::atomic<bool> set{false};
  std::thread worker([&] {
    // Made before the loop runs: waits for it.
    set.store(SetWindowText(r.edit, "from a worker"));
    DestroyWindow(main);
  });
  EXPECT_EQ(RunMessageLoop(), 0);
  worker.join();
  EXPECT_TRUE(set.load());

  const auto start = std::chrono::steady_clock::now();
  std::string text = "x";
  bool moved = true;
  std::thread late([&] {
    text = GetWindowText(r.edit);
    moved = MoveWindow(main, 0, 0, 100, 100);
  });
  late.join();
  EXPECT_EQ(text, "");
  EXPECT_FALSE(moved);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(UiWin32, ShortcutMenuChoiceArrivesThroughTheLoopAndHooksStandIn) {
  Recorder r;
  HWND main = MakeWindow(r);
  ASSERT_NE(main, nullptr);
  int boxes = 0;
  SetMessageBoxHook([&](std::string_view text, std::string_view, MessageBoxIcon icon) {
    ++boxes;
    EXPECT_EQ(text, "text");
    EXPECT_EQ(icon, MessageBoxIcon::Warning);
    return IDOK;
  });
  EXPECT_EQ(MessageBox(main, "text", "caption", MessageBoxIcon::Warning), IDOK);
  EXPECT_EQ(boxes, 1);
  SetMessageBoxHook({});

  SetPopupMenuHook([](const std::vector<MenuItem>& items) { return items.at(1).id; });
  EXPECT_EQ(TrackPopupMenu(main, {MenuCommand("A", 107), MenuCommand("E&xit", 108)}), 108);
  SetPopupMenuHook({});
  EXPECT_TRUE(r.commands.empty());  // not before the loop runs
  EXPECT_EQ(RunMessageLoop(), 0);   // the command destroys the window, which ends the loop
  EXPECT_EQ(r.commands, (std::vector<WPARAM>{MakeWParam(108, BN_CLICKED)}));
}

}  // namespace
