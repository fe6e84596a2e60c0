// The contract of platform/ui.h, the same on every backend: the order of the window
// procedure's messages, Windows-1251 texts, typing into panes, notifications, commands
// from buttons, shortcuts and shortcut menus, the test hooks, the message loop, and calls
// from other threads before, during and after it. What a person does to the window goes
// through tests/platform/window_driver.h.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp1251.h"
#include "platform/status_fit.h"
#include "platform/ui_common.h"
#include "platform/ui.h"
#include "test_window.h"
#include "window_driver.h"

namespace {

using namespace platform;

using testwindow::Msg;
using testwindow::TestWindow;
using testwindow::W;

// Every Windows-1251 byte the code page defines, printable ones only.
std::string AllCp1251() {
  std::string s;
  // The counter is an int because an unsigned char could never pass 0xFF, and the loop would not
  // end. The range holds 224 values; without DEL (0x7F) and the unassigned 0x98, the string has
  // 222 bytes. It holds no CR or LF, so a pane has no line breaks to convert in it.
  for (int b = 0x20; b <= 0xFF; ++b)
    if (b != 0x7F && b != 0x98) s += static_cast<char>(b);
  return s;
}

TEST(Ui, CreationTellsLimitsThenCreateThenSizeAndMoveAndDocksTheStatusBar) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  ASSERT_GE(win.during_creation.size(), 4u);
  EXPECT_EQ(win.during_creation.front(), WM_GETMINMAXINFO);
  std::vector<std::uint32_t> rest;
  for (std::uint32_t m : win.during_creation)
    if (m != WM_GETMINMAXINFO) rest.push_back(m);
  EXPECT_EQ(rest, (std::vector<std::uint32_t>{WM_CREATE, WM_SIZE, WM_MOVE}));
  // WM_SIZE told the client size.
  const RECT client = GetClientRect(win.hwnd);
  const Msg size = win.Of(WM_SIZE).back();
  EXPECT_EQ(LoWord(static_cast<WPARAM>(size.l)), client.right);
  EXPECT_EQ(HiWord(static_cast<WPARAM>(size.l)), client.bottom);
  // The status bar docks at the bottom of the client area, across its width.
  const RECT bar = GetWindowRect(win.sb);
  const RECT outer = GetWindowRect(win.hwnd);
  EXPECT_GT(bar.bottom - bar.top, 10);
  EXPECT_LE(bar.bottom, outer.bottom);
  EXPECT_EQ(GetClientRect(win.sb).right, client.right);
  EXPECT_EQ(GetWindowText(win.kn1), W("Передать"));
  EXPECT_EQ(GetWindowText(win.hwnd), W("Veskor"));
  // Once destroyed, its controls fail; WM_DESTROY asked the loop to end, and it ends at once.
  EXPECT_TRUE(DestroyWindow(win.hwnd));
  EXPECT_FALSE(SetWindowText(win.ed1, "gone"));
  EXPECT_EQ(RunMessageLoop(), 0);
  win.hwnd = nullptr;
}

TEST(Ui, ACentredWindowSitsInTheMiddleOfTheMainScreensWorkArea) {
  const std::vector<RECT> areas = ScreenWorkAreas();
  ASSERT_FALSE(areas.empty());
  WindowSpec spec;
  spec.centred = true;
  spec.x = 5;  // left aside
  spec.y = 5;
  spec.width = 300;
  spec.height = 200;
  // The quit on WM_DESTROY is what lets the loop at the end of the test return.
  spec.proc = [](HWND h, std::uint32_t m, WPARAM w, LPARAM l) {
    if (m == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(h, m, w, l);
  };
  const HWND main = CreateMainWindow(spec);
  ASSERT_NE(main, nullptr);
  // The main screen's area is the first one, or the one the window is in.
  const RECT r = GetWindowRect(main);
  bool centred = false;
  for (const RECT& a : areas) {
    // The sum of two opposite edges is twice the centre, so no halving can round the result. A
    // window from 810 to 1110 in an area from 0 to 1921 gives 1920 - 1921 = -1. The tolerance of 2
    // therefore allows one pixel off centre on each axis.
    const int dx = (r.left + r.right) - (a.left + a.right);
    const int dy = (r.top + r.bottom) - (a.top + a.bottom);
    centred = centred || (std::abs(dx) <= 2 && std::abs(dy) <= 2);
  }
  EXPECT_TRUE(centred) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
  // The loop runs only if the window really was destroyed: without its WM_DESTROY no quit is
  // posted and the loop could wait forever.
  if (DestroyWindow(main)) RunMessageLoop();
}

TEST(Ui, CreationFailsWhenTheWindowProcedureRefuses) {
  WindowSpec spec;
  // Only WM_CREATE is answered with -1, the refusal. This procedure posts no quit, so the test has
  // none to take from the loop afterwards.
  spec.proc = [](HWND, std::uint32_t m, WPARAM, LPARAM) -> LRESULT { return m == WM_CREATE ? -1 : 0; };
  EXPECT_EQ(CreateMainWindow(spec), nullptr);
}

TEST(Ui, Windows1251TextsComeBackByteForByteWithPaneLineBreaksAsCrLf) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  const std::string all = AllCp1251();
  // The string includes '&', which captions of buttons commonly treat as a mnemonic mark; here it
  // has to come back like any other byte.
  for (HWND h : {win.hwnd, win.kn1, win.sb, win.ed1, win.ed2}) {
    ASSERT_TRUE(SetWindowText(h, all));
    EXPECT_EQ(GetWindowText(h), all);
  }
  // Pane line breaks: CR LF, lone CR and lone LF all read back as CR LF.
  struct Case {
    std::string in, out;
  };
  // A CR followed by LF is one break, while either of them alone is a break too. So the 7 bytes of
  // "a\nb\rc\r\n" read back as 9, with three CR LF pairs, and the break at the very end is kept.
  for (const Case& c : {Case{W("Привет, мир\r\nвторая\tстрока"), W("Привет, мир\r\nвторая\tстрока")},
                        Case{"a\nb\rc\r\n", "a\r\nb\r\nc\r\n"}, Case{"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd"},
                        Case{"", ""}}) {
    for (HWND pane : {win.ed1, win.ed2}) {
      ASSERT_TRUE(SetWindowText(pane, c.in));
      EXPECT_EQ(GetWindowText(pane), c.out);
    }
  }
  ASSERT_TRUE(SetStatusText(win.sb, W("CRC 1A2B = Успешно")));
  EXPECT_EQ(GetWindowText(win.sb), W("CRC 1A2B = Успешно"));
  EXPECT_FALSE(SetStatusText(win.ed1, "not a status bar"));
}

TEST(Ui, TypedBytesGoInAtTheCaretAsTheKeyboardTypesThem) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  const auto type = [&](std::string_view bytes) {
    // The cast keeps Cyrillic bytes in the range 0x80 to 0xFF; where char is signed they would
    // otherwise be passed as negative numbers. A failed ASSERT leaves only this lambda, so the
    // test itself goes on to its next check.
    for (char b : bytes) ASSERT_TRUE(SendChar(win.ed2, static_cast<unsigned char>(b)));
  };
  struct Case {
    std::string bytes;
    std::string pane;
  };
  // Some literals are split in two because a hex escape takes every hex digit after it: "\x08c"
  // would be one escape, not a backspace and a 'c'. In the last case the bytes 0x01 and 0x7F do
  // nothing, so the backspace deletes the 5 and the text ends with the tab.
  const Case cases[] = {
      {"ab\x08" "c", "ac"},
      {"a\r\nb", "a\r\nb"},      // CR LF is one break
      {"a\n\nb", "a\r\n\r\nb"},  // two LFs, two breaks
      {"a\rb", "a\r\nb"},
      {"a\tb", "a\tb"},
      {"a\x01\x1b" "b", "ab"},   // other control bytes do nothing
      {W("Привет"), W("Привет")},
      {"x\r\n\x08y", "xy"},      // backspace takes a line break whole
      {"1\r\n2\n3\r4\t5\x01\x7f", "1\r\n2\r\n3\r\n4\t5"},
      {"1\r\n2\n3\r4\t5\x01\x7f\b", "1\r\n2\r\n3\r\n4\t"},
  };
  for (const Case& c : cases) {
    // Emptying the pane also puts the caret back at the start, so no case depends on the one
    // before it.
    ASSERT_TRUE(SetWindowText(win.ed2, ""));
    type(c.bytes);
    EXPECT_EQ(GetWindowText(win.ed2), c.pane) << "typed bytes of length " << c.bytes.size();
  }
  // After a new text the caret is at its start.
  SetWindowText(win.ed2, "ab");
  type(W("Ъ"));
  EXPECT_EQ(GetWindowText(win.ed2), W("Ъab"));
  // The first backspace removes the typed letter, and the second finds the caret at the start and
  // leaves "ab" alone.
  type("\b\b");  // deletes backwards; nothing before the start
  EXPECT_EQ(GetWindowText(win.ed2), "ab");
  EXPECT_FALSE(SendChar(win.kn1, 'x'));  // only panes take typing
}

TEST(Ui, EveryNotificationOfAPaneIsACommandWithItsId) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  // Reads the whole log each time, so the log must be cleared before each step to be checked. It
  // also demands that every command logged since then came from the lower pane: the id is in the
  // low word of w, the code in the high word and the control's handle in l.
  const auto codes = [&] {
    std::vector<std::uint16_t> out;
    for (const Msg& m : win.Of(WM_COMMAND)) {
      EXPECT_EQ(LoWord(m.w), 552);
      EXPECT_EQ(m.l, reinterpret_cast<LPARAM>(win.ed2));
      out.push_back(HiWord(m.w));
    }
    return out;
  };
  win.log.clear();
  SendChar(win.ed2, 'x');
  EXPECT_EQ(codes(), std::vector<std::uint16_t>{EN_CHANGE});
  // (A text set by the program is told as EN_CHANGE by the Qt backend only:
  // tests/platform/qt/ui_qt_test.cpp.)

  // Focus moves are notifications too; SetFocus gives a control the focus.
  window_driver::Activate(win.hwnd);
  // The focus is first parked on a button and the log cleared after that. Entering the pane is
  // then a real move, and the log holds just one arrival and one departure.
  ASSERT_TRUE(SetFocus(win.kn2));
  win.log.clear();
  ASSERT_TRUE(SetFocus(win.ed2));
  EXPECT_TRUE(window_driver::HasFocus(win.ed2));
  ASSERT_TRUE(SetFocus(win.kn1));
  EXPECT_TRUE(window_driver::HasFocus(win.kn1));
  EXPECT_EQ(codes(), (std::vector<std::uint16_t>{EN_SETFOCUS, EN_KILLFOCUS}));

  // A click in the focused pane is EN_CLICK; a key typed there changes it.
  ASSERT_TRUE(SetFocus(win.ed2));
  // Focus notifications still under way are let through before the log is cleared; arriving later
  // they would mix with the EN_CLICK expected alone.
  window_driver::ProcessEvents();
  win.log.clear();
  const RECT pane = GetClientRect(win.ed2);
  window_driver::Click(win.ed2, pane.right / 2, pane.bottom / 2);
  EXPECT_EQ(codes(), std::vector<std::uint16_t>{EN_CLICK});
  win.log.clear();
  window_driver::PressKey(win.ed2, "Q");
  EXPECT_EQ(codes(), std::vector<std::uint16_t>{EN_CHANGE});
}

TEST(Ui, ButtonsTellTheirClicksAsCommands) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  win.log.clear();
  window_driver::Click(win.kn1, 10, 10);
  window_driver::Click(win.kn2, 10, 10);
  const auto commands = win.Of(WM_COMMAND);
  // Exactly two: the focus moving between the buttons, or the press apart from the release, must
  // not add commands of its own.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].w, MakeWParam(601, BN_CLICKED));
  EXPECT_EQ(commands[0].l, reinterpret_cast<LPARAM>(win.kn1));
  EXPECT_EQ(LoWord(commands[1].w), 602);
}

TEST(Ui, PaneScrollBarShowsOnlyWhenTheTextOverflows) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  // The size is fixed so that the texts below fall clearly on either side: one line fits in a
  // height of 60, and forty lines do not.
  ASSERT_TRUE(MoveWindow(win.ed1, 4, 4, 200, 60));
  const auto shown = [&] { return window_driver::PaneScrollBarShown(win.ed1); };
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
  struct Case {
    std::string text;
    bool shown;
  };
  // The 3000 letters have no line break, so a single long line has to count as overflow too. The
  // empty text comes after the long ones to show that the bar goes away again.
  for (const Case& c : {Case{"short", false}, Case{lines, true}, Case{std::string(3000, 'x'), true},
                        Case{"", false}}) {
    SCOPED_TRACE(c.text.substr(0, 12));
    ASSERT_TRUE(SetWindowText(win.ed1, c.text));
    EXPECT_EQ(shown(), c.shown);
  }
  // Typed line breaks and their deletion.
  ASSERT_TRUE(SetWindowText(win.ed1, "short"));
  // The caret is at the start after the new text, so the breaks go in before "short" and push it
  // down. The same number of backspaces takes them out whole and leaves the one line.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(SendChar(win.ed1, '\r'));
  EXPECT_TRUE(shown());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(SendChar(win.ed1, 8));
  EXPECT_FALSE(shown());
  // A pane made short enough overflows with the same text.
  ASSERT_TRUE(SetWindowText(win.ed1, "1\n2\n3"));
  EXPECT_FALSE(shown());
  ASSERT_TRUE(MoveWindow(win.ed1, 4, 4, 200, 20));
  EXPECT_TRUE(shown());
}

TEST(Ui, ShortcutsPostTheirCommandsAndMenuChecksReadBack) {
  // Command 202 sits in a popup inside a popup, so finding an item by its id has to go below the
  // first level.
  TestWindow win({MenuPopup("&Mode", {MenuCommand("A", 201), MenuPopup("More", {MenuCommand("B", 202)})})});
  ASSERT_NE(win.hwnd, nullptr);
  for (std::uint16_t id : {201, 202}) {
    ASSERT_TRUE(CheckMenuItem(win.hwnd, id, true));
    EXPECT_TRUE(window_driver::MenuItemChecked(win.hwnd, id)) << id;
    ASSERT_TRUE(CheckMenuItem(win.hwnd, id, false));
    EXPECT_FALSE(window_driver::MenuItemChecked(win.hwnd, id)) << id;
  }
  EXPECT_FALSE(CheckMenuItem(win.hwnd, 999, true));

  // The four are refused for different reasons: nothing at all, a modifier without a key, an
  // unknown modifier and an unknown key.
  for (const char* bad : {"", "Ctrl+", "Hyper+Q", "Ctrl+NoSuchKey"}) EXPECT_FALSE(AddShortcut(win.hwnd, bad, 1)) << bad;
  EXPECT_FALSE(AddShortcut(nullptr, "Esc", 302));
  ASSERT_TRUE(AddShortcut(win.hwnd, "Ctrl+Return", 301));
  ASSERT_TRUE(AddShortcut(win.hwnd, "Esc", 302));
  ASSERT_TRUE(AddShortcut(win.hwnd, "Ctrl+Q", 303));
  ASSERT_TRUE(AddShortcut(win.hwnd, "F5", 304));

  // Keys pressed in the pane: each one's command, and nothing typed.
  ASSERT_TRUE(SetWindowText(win.ed1, "ab"));
  win.log.clear();
  for (const char* keys : {"Ctrl+Return", "Esc", "Ctrl+Q", "F5"}) window_driver::PressKey(win.ed1, keys);
  // The commands are posted, not delivered during the key press, so the test has to run events
  // until all four are there.
  ASSERT_TRUE(window_driver::ProcessEventsUntil([&] { return win.CommandIds().size() >= 4; }));
  EXPECT_EQ(win.CommandIds(), (std::vector<std::uint16_t>{301, 302, 303, 304}));
  EXPECT_EQ(GetWindowText(win.ed1), "ab");
  // A plain Q is typed, not taken for Ctrl+Q.
  window_driver::PressKey(win.ed1, "Q");
  // Without this a command wrongly posted for the plain Q would still be waiting, and the
  // unchanged count would prove nothing.
  window_driver::ProcessEvents();
  EXPECT_EQ(win.CommandIds().size(), 4u);
}

TEST(Ui, ShortcutMenuChoiceArrivesThroughTheLoopAndHooksStandIn) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  int boxes = 0;
  std::string text, caption;
  // The hook's return value becomes the result of MessageBox, so the 7 has to come back unchanged.
  // The texts arrive as views and are copied into strings to be compared after the call.
  SetMessageBoxHook([&](std::string_view t, std::string_view c, MessageBoxIcon icon) {
    ++boxes;
    text = t;
    caption = c;
    EXPECT_EQ(icon, MessageBoxIcon::Warning);
    return 7;
  });
  EXPECT_EQ(MessageBox(win.hwnd, W("Автор"), "Error!", MessageBoxIcon::Warning), 7);
  // The hook refers to locals of this test, so it must be gone before they are.
  SetMessageBoxHook({});
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(text, W("Автор"));
  EXPECT_EQ(caption, "Error!");

  // With the test hook no menu is shown; the hook sees the items and chooses, and the
  // choice reaches the window procedure through the loop.
  const std::vector<MenuItem> items = {MenuCommand(W("&Вход по умолчанию"), 401), MenuCommand(W("Устройство 1"), 402),
                                       MenuCommand(W("Устройство 2"), 403, true), MenuCommand("E&xit", 108)};
  std::vector<MenuItem> seen;
  SetPopupMenuHook([&](const std::vector<MenuItem>& shown) {
    seen = shown;
    return 403;
  });
  win.log.clear();
  // The choice is told twice: at once as the return value, and later as a posted command.
  EXPECT_EQ(TrackPopupMenu(win.hwnd, items), 403);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[2].checked);
  EXPECT_TRUE(win.CommandIds().empty());  // not before the loop runs
  ASSERT_TRUE(window_driver::ProcessEventsUntil([&] { return !win.CommandIds().empty(); }));
  EXPECT_EQ(win.CommandIds(), std::vector<std::uint16_t>{403});
  for (const Msg& m : win.Of(WM_COMMAND)) {
    if (LoWord(m.w) == 403) {
      EXPECT_EQ(m.w, MakeWParam(403, BN_CLICKED));  // a menu's code is 0
    }
  }

  // Dismissed (0): no command.
  SetPopupMenuHook([](const std::vector<MenuItem>&) { return 0; });
  win.log.clear();
  EXPECT_EQ(TrackPopupMenu(win.hwnd, items), 0);
  // Events are run first, so that a command posted by mistake would have arrived before the log is
  // found empty.
  window_driver::ProcessEvents();
  EXPECT_TRUE(win.CommandIds().empty());
  SetPopupMenuHook({});
}

TEST(Ui, StatusPartsReadBackAndAnAlertShowsWhiteOnRed) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  ASSERT_TRUE(SetStatusText(win.sb, W("Приём")));
  EXPECT_TRUE(GetStatusParts(win.sb).empty());
  const auto red_pixels = [&] {
    const window_driver::Picture p = window_driver::Paint(win.sb);
    int n = 0;
    for (std::uint32_t c : p.pixels) n += (c & 0xFFFFFF) == 0xC80000 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(red_pixels(), 0);
  const std::vector<StatusPart> parts_of[] = {
      {{W("8/1000"), W("Режим\nЦентр 1000 Гц"), false, ""}, {W("ПРИЁМ"), "", false, ""}},
      {{W("8/1000"), W("Режим\nЦентр 1000 Гц"), false, ""}, {W("ПЕРЕДАЧА"), W("Рация: COM1"), true, ""}},
      {{"", "", false, ""}},
      {},
  };
  for (const std::vector<StatusPart>& parts : parts_of) {
    SCOPED_TRACE(parts.size());
    ASSERT_TRUE(SetStatusParts(win.sb, parts));
    EXPECT_EQ(GetStatusParts(win.sb), parts);
    EXPECT_EQ(GetWindowText(win.sb), W("Приём"));  // the text stays
    const bool alert = !parts.empty() && parts.back().alert;
    EXPECT_EQ(red_pixels() > 20, alert);
  }
  // Parts stay through a resize of the window.
  ASSERT_TRUE(SetStatusParts(win.sb, parts_of[1]));
  ASSERT_TRUE(MoveWindow(win.hwnd, CW_USEDEFAULT, CW_USEDEFAULT, 600, 300));
  window_driver::ProcessEvents();
  EXPECT_EQ(GetStatusParts(win.sb), parts_of[1]);
  EXPECT_GT(red_pixels(), 20);
  EXPECT_FALSE(SetStatusParts(win.ed1, parts_of[0]));
  EXPECT_TRUE(GetStatusParts(win.ed1).empty());
}

// A menu's letter works from either keyboard layout: the key of "р" types "h" in the
// Latin one; a menu's own letter wins over the other layout's.
TEST(MenuKeys, AMnemonicIsFoundFromTheKeyInEitherLayout) {
  EXPECT_EQ(detail::SameKeyOtherLayout(U'h'), U'\u0440');  // р
  EXPECT_EQ(detail::SameKeyOtherLayout(U'\u0420'), U'h');  // Р
  EXPECT_EQ(detail::SameKeyOtherLayout(U'`'), U'\u0451');  // ё
  EXPECT_EQ(detail::SameKeyOtherLayout(U'1'), 0u);
  const std::vector<std::u32string> items = {U"Вх&од звука", U"&Рация…", U"Режим &Olivia", U"&&Выход", U"Сеть"};
  struct Case {
    char32_t typed;
    int item;
  };
  for (const Case& c : {Case{U'h', 1}, Case{U'\u0440', 1}, Case{U'H', 1}, Case{U'o', 2}, Case{U'\u0449', 2},
                        Case{U'j', 0}, Case{U'\u043E', 0}, Case{U'd', -1}, Case{U'x', -1}}) {
    SCOPED_TRACE(static_cast<unsigned>(c.typed));
    EXPECT_EQ(detail::ItemOfMnemonic(items, c.typed), c.item);
  }
}

// Lines broken at spaces, inside a word only when it is longer than a line, and a rest
// that does not fit cut with the ellipsis (one unit of width a character).
TEST(StatusFit, TextsBreakAtSpacesAndARestThatDoesNotFitEndsInAnEllipsis) {
  struct Case {
    std::string text;
    int width, lines;
    std::vector<std::string> shown;
    bool whole;
  };
  const Case cases[] = {
      {"abc def ghi", 7, 2, {"abc def", "ghi"}, true},
      {"abc def ghi", 11, 1, {"abc def ghi"}, true},
      {"abc  def", 4, 2, {"abc", "def"}, true},
      {"aaaa bb   cc dd", 12, 2, {"aaaa bb", "cc dd"}, true},
      {"aa   bbbbb cc", 12, 2, {"aa   bbbbb", "cc"}, true},
      {"abcdefghij", 4, 2, {"abcd", "efg~"}, false},
      {"abc def ghi jkl mno", 7, 2, {"abc def", "ghi jk~"}, false},
      {"abc def ghi", 7, 1, {"abc de~"}, false},
      {"", 5, 2, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.width));
    const auto wrapped = detail::WrapText(c.text, c.width, c.lines,
                                          [](const std::string& s) { return static_cast<int>(s.size()); }, std::string("~"));
    EXPECT_EQ(wrapped.lines, c.shown);
    EXPECT_EQ(wrapped.whole, c.whole);
  }
}

// The text has the room first: the parts' short texts, then two lines, then the alert
// parts alone; what still does not fit is cut. A short text's part shows its whole text
// in its tip.
TEST(StatusFit, TheTextWinsTheRoomOverThePermanentParts) {
  const std::vector<StatusPart> parts = {{"state", "devices", false, "st"}, {"ON AIR", "", true, ""}};
  struct Case {
    int text_w;
    detail::StatusFit fit;
  };
  // Room 200: the parts take 60 + 20, short 30 + 20; alone the alert leaves 180.
  const Case cases[] = {
      {120, {false, false, 1, true}}, {140, {true, false, 1, true}}, {290, {true, false, 2, true}},
      {170, {true, false, 2, true}},  {350, {true, true, 2, true}},  {400, {true, true, 2, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text_w);
    detail::StatusMeasures m;
    m.room = 200;
    m.full_w = {60, 20};
    m.short_w = {30, 20};
    m.text_fits = [&](int room, int lines) { return room * lines >= c.text_w; };
    const detail::StatusFit fit = detail::FitStatusText(parts, m);
    EXPECT_EQ(fit.short_parts, c.fit.short_parts);
    EXPECT_EQ(fit.alerts_only, c.fit.alerts_only);
    EXPECT_EQ(fit.lines, c.fit.lines);
    EXPECT_EQ(fit.whole, c.fit.whole);
  }
  const auto shown = detail::ShownStatusParts(parts, {true, false, 1, true});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "st");
  EXPECT_EQ(shown[0].tip, "state\ndevices");
  EXPECT_EQ(shown[1].text, "ON AIR");
  const auto alone = detail::ShownStatusParts(parts, {true, true, 2, true});
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].index, 1u);
}

// The longest texts the program shows, beside its permanent parts, on a bar 720 and 480
// wide: every word in view, on two lines at most; the bar grows for two lines and the
// window procedure hears WM_SIZE again to lay out above it; a text longer than two
// lines is cut, with the alert part still there.
TEST(Ui, TheStatusTextIsShownWholeAtTheSmallestWidthOnTwoLinesAtMost) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  // Sized until the window system has it (an X server may still answer an earlier move).
  const auto size_to = [&](int width) {
    for (int tries = 0; tries < 5; ++tries) {
      ASSERT_TRUE(MoveWindow(win.hwnd, CW_USEDEFAULT, CW_USEDEFAULT, width, 400));
      if (window_driver::ProcessEventsUntil([&] { return GetWindowRect(win.hwnd).right - GetWindowRect(win.hwnd).left == width; }, 1000))
        return;
    }
    FAIL() << "the window is not " << width << " wide";
  };
  const std::vector<StatusPart> parts = {
      {W("8/1000 · Центр 1500 Гц · приёмник глубокий · PTT: нет (VOX)"), W("Вход звука: по умолчанию"), false,
       W("8/1000 · 1500 Гц · VOX")},
      {W("ПЕРЕДАЧА"), "", true, ""}};
  ASSERT_TRUE(SetStatusParts(win.sb, parts));
  const std::string texts[] = {
      W("CRC 1A2B != 1A2C Ошибка   -123.4 Гц   SNR >= +25.0 дБ"),
      W("CRC 1A2B = 1A2B Успешно   +12.3 Гц   SNR -10.0 дБ   исправлено"),
      W("Осталось    21   Ошибка PTT: нет связи с демоном рации 127.0.0.1:4532"),
      W("Нельзя передать знак U+1F600: сообщение не отправлено   (следующее сообщение ждёт)"),
      W("Настройка передатчика: тон 1500 Гц, уровень -3 дБ; Esc — конец (не дольше 10 с)"),
  };
  for (const int width : {720, 480}) {
    size_to(width);
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::to_string(width) + ": " + text);
      ASSERT_TRUE(SetStatusText(win.sb, text));
      window_driver::ProcessEvents();
      const StatusView view = GetStatusView(win.sb);
      EXPECT_TRUE(view.whole);
      EXPECT_GE(view.lines, 1);
      EXPECT_LE(view.lines, 2);
      ASSERT_FALSE(view.parts.empty());
      EXPECT_EQ(view.parts.back(), W("ПЕРЕДАЧА"));
      EXPECT_EQ(GetWindowText(win.sb), text);
    }
  }
  // A short text takes one line beside the whole parts.
  size_to(720);
  ASSERT_TRUE(SetStatusText(win.sb, W("Приём")));
  window_driver::ProcessEvents();
  const int one_line = GetWindowRect(win.sb).bottom - GetWindowRect(win.sb).top;
  StatusView view = GetStatusView(win.sb);
  EXPECT_EQ(view.lines, 1);
  EXPECT_EQ(view.parts, (std::vector<std::string>{parts[0].text, parts[1].text}));

  // Two lines: the bar grows, the client size is told again, the same.
  win.log.clear();
  const RECT client = GetClientRect(win.hwnd);
  ASSERT_TRUE(SetStatusText(win.sb, texts[4]));
  window_driver::ProcessEvents();
  view = GetStatusView(win.sb);
  EXPECT_EQ(view.lines, 2);
  const int two_lines = GetWindowRect(win.sb).bottom - GetWindowRect(win.sb).top;
  EXPECT_GT(two_lines, one_line);
  EXPECT_GE(two_lines, 2 * MeasureText(win.sb, "Ag").h);
  ASSERT_FALSE(win.Of(WM_SIZE).empty());
  EXPECT_EQ(static_cast<LPARAM>(win.Of(WM_SIZE).back().l), MakeLParam(static_cast<std::uint16_t>(client.right),
                                                                     static_cast<std::uint16_t>(client.bottom)));

  // Far too long: cut, the alert part kept; then a short one gives the line back.
  ASSERT_TRUE(SetStatusText(win.sb, std::string(600, 'x') + " " + std::string(600, 'y')));
  window_driver::ProcessEvents();
  view = GetStatusView(win.sb);
  EXPECT_FALSE(view.whole);
  EXPECT_EQ(view.lines, 2);
  EXPECT_EQ(view.parts, std::vector<std::string>{W("ПЕРЕДАЧА")});
  win.log.clear();
  ASSERT_TRUE(SetStatusText(win.sb, W("Приём")));
  window_driver::ProcessEvents();
  EXPECT_EQ(GetStatusView(win.sb).lines, 1);
  EXPECT_EQ(GetWindowRect(win.sb).bottom - GetWindowRect(win.sb).top, one_line);
  EXPECT_FALSE(win.Of(WM_SIZE).empty());
}

TEST(Ui, SplitterTellsWhereItIsDraggedAndMovesNothingItself) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  const HWND bar = CreateControl(win.hwnd, ControlKind::Splitter, 700, 0, 210, 200, 6, "");
  ASSERT_NE(bar, nullptr);
  const RECT before = GetWindowRect(bar);
  struct Case {
    int from_y, to_y, top;
  };
  // The expected top is the bar's own top plus the distance dragged: 210 + (40 - 3) = 247 and 210
  // + (-30 - 2) = 178. The bar stays where it was, so the cases do not add up; had it followed the
  // first drag, the second would give 215. The third is a press and release without movement.
  for (const Case& c : {Case{3, 40, 247}, Case{2, -30, 178}, Case{3, 3, 210}}) {
    SCOPED_TRACE(c.to_y);
    win.log.clear();
    window_driver::DragVertically(bar, 50, c.from_y, c.to_y);
    std::vector<std::uint16_t> codes;
    for (const Msg& m : win.Of(WM_COMMAND)) {
      if (LoWord(m.w) != 700) continue;
      EXPECT_EQ(m.l, reinterpret_cast<LPARAM>(bar));
      codes.push_back(HiWord(m.w));
    }
    // The number of drag reports is left open, but the last two codes are fixed: a drag, then the
    // release. This holds for the press without movement as well, so whoever handles the release
    // can rely on a position told before it.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.back(), SPN_RELEASED);
    EXPECT_EQ(codes[codes.size() - 2], SPN_DRAG);
    EXPECT_EQ(SplitterDragY(bar), c.top);
  }
  const RECT after = GetWindowRect(bar);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(SplitterDragY(win.ed1), 0);  // not a splitter
}

TEST(Ui, MeasuredTextGrowsWithTheText) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  for (HWND control : {win.sb, win.ed1, win.kn1}) {
    const TextSize empty = MeasureText(control, "");
    const TextSize short_text = MeasureText(control, "ab");
    const TextSize long_text = MeasureText(control, "abcdef");
    // Twenty characters against six, so the Russian text must be wider in any reasonable font. The
    // heights must still be equal: they belong to the line and not to the letters in it.
    const TextSize russian = MeasureText(control, W("Передача остановлена"));
    EXPECT_EQ(empty.w, 0);
    EXPECT_GT(short_text.w, 0);
    EXPECT_GT(long_text.w, short_text.w);
    EXPECT_GT(russian.w, long_text.w);
    EXPECT_GT(short_text.h, 5);
    EXPECT_EQ(long_text.h, short_text.h);
    EXPECT_EQ(russian.h, short_text.h);
  }
  ASSERT_TRUE(DestroyWindow(win.hwnd));
  EXPECT_EQ(MeasureText(win.kn1, "ab").w, 0);
  EXPECT_EQ(MeasureText(nullptr, "ab").h, 0);
  // Takes the quit posted by the destruction, so that it does not reach the next test's loop.
  RunMessageLoop();
  win.hwnd = nullptr;
}

TEST(Ui, TabMovesTheFocusThroughPanesAndButtonsAndTypesNothing) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  window_driver::Activate(win.hwnd);
  ASSERT_TRUE(SetFocus(win.ed1));
  EXPECT_EQ(GetFocus(), win.ed1);
  ASSERT_TRUE(SetFocus(win.kn2));
  EXPECT_EQ(GetFocus(), win.kn2);
  ASSERT_TRUE(SetWindowText(win.ed1, "a"));
  ASSERT_TRUE(SetWindowText(win.ed2, "b"));
  struct Case {
    HWND from;
    const char* keys;
    HWND to;
  };
  // Tab goes round a ring: upper pane, lower pane, first button, second button and back to the
  // upper pane. Shift+Tab goes the other way, and the status bar is no stop on it.
  for (const Case& c : {Case{win.ed1, "Tab", win.ed2}, Case{win.ed2, "Tab", win.kn1}, Case{win.kn1, "Tab", win.kn2},
                        Case{win.kn2, "Tab", win.ed1}, Case{win.ed1, "Shift+Tab", win.kn2},
                        Case{win.kn1, "Shift+Tab", win.ed2}, Case{win.ed2, "Shift+Tab", win.ed1}}) {
    window_driver::PressKey(c.from, c.keys);
    window_driver::ProcessEvents();
    EXPECT_TRUE(window_driver::HasFocus(c.to)) << c.keys;
    EXPECT_EQ(GetFocus(), c.to) << c.keys;
  }
  // A tab byte sent with SendChar is typed into a pane, but the Tab key must only move the focus,
  // so both texts are unchanged.
  EXPECT_EQ(GetWindowText(win.ed1), "a");
  EXPECT_EQ(GetWindowText(win.ed2), "b");
  ASSERT_TRUE(DestroyWindow(win.hwnd));
  EXPECT_EQ(GetFocus(), nullptr);
  RunMessageLoop();
  win.hwnd = nullptr;
}

// A read-only pane takes the program's text and its typing (SendChar) but none of the
// keyboard's, is left out of the Tab order, and tells its notifications as a pane does.
TEST(Ui, AReadOnlyPaneTakesTheProgramsTextNotTheKeyboardsAndTabPassesIt) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  const HWND ro = CreateControl(win.hwnd, ControlKind::ReadOnlyPane, 553, 0, 210, 200, 60, "");
  ASSERT_NE(ro, nullptr);
  window_driver::Activate(win.hwnd);
  for (const unsigned char b : {'a', '\r', '\n', 'b', 'c', '\b'}) ASSERT_TRUE(SendChar(ro, b));
  EXPECT_EQ(GetWindowText(ro), "a\r\nb");
  window_driver::PressKey(ro, "Q");
  window_driver::PressKey(ro, "Return");
  EXPECT_EQ(GetWindowText(ro), "a\r\nb");
  ASSERT_TRUE(SetWindowText(ro, W("Приём 73")));
  EXPECT_EQ(GetWindowText(ro), W("Приём 73"));
  // Tab from the last button goes round to the first pane, from the read-only one on too.
  window_driver::PressKey(win.kn2, "Tab");
  EXPECT_EQ(GetFocus(), win.ed1);
  window_driver::PressKey(ro, "Tab");
  EXPECT_EQ(GetFocus(), win.ed1);
  win.log.clear();
  window_driver::Click(ro, 20, 10);
  window_driver::ProcessEvents();
  EXPECT_GE(win.Count(WM_COMMAND, 553), 1);
  ASSERT_TRUE(DestroyWindow(win.hwnd));
  RunMessageLoop();
  win.hwnd = nullptr;
}

TEST(Ui, FilledPopupIsAskedForItsItemsEachTimeItOpens) {
  // Counts the openings and also sets how many devices are listed, so a list kept from an earlier
  // opening would show. It is declared before the window because the window's menu holds a
  // function that refers to it.
  int asked = 0;
  const auto fill = [&asked] {
    ++asked;
    std::vector<MenuItem> items;
    for (int i = 1; i <= asked; ++i)
      items.push_back(MenuCommand(W("Устройство ") + std::to_string(i) + "\tCtrl+" + std::to_string(i),
                                  static_cast<std::uint16_t>(700 + i), i == asked));
    items.push_back(MenuSeparator());
    items.push_back(MenuPopup(W("&Ещё"), {MenuCommand("X", 799)}));
    return items;
  };
  TestWindow win({MenuPopup(W("&Режимы"), {MenuCommand(W("&Выход"), 108)}), MenuFilledPopup(W("&Вход звука"), fill)});
  ASSERT_NE(win.hwnd, nullptr);
  EXPECT_EQ(asked, 0);  // not before it opens
  // Opening the fixed popup beside it must not ask the filled one for its items.
  EXPECT_EQ(window_driver::OpenMenuBarPopup(win.hwnd, 0), std::vector<std::string>{W("&Выход")});
  EXPECT_EQ(asked, 0);
  const std::vector<std::string> first = window_driver::OpenMenuBarPopup(win.hwnd, 1);
  // A separator reads back as an empty text, and a nested popup as its caption alone.
  EXPECT_EQ(first, (std::vector<std::string>{W("Устройство 1\tCtrl+1"), "", W("&Ещё")}));
  const std::vector<std::string> second = window_driver::OpenMenuBarPopup(win.hwnd, 1);
  EXPECT_EQ(second, (std::vector<std::string>{W("Устройство 1\tCtrl+1"), W("Устройство 2\tCtrl+2"), "", W("&Ещё")}));
  EXPECT_EQ(asked, 2);
  // The items it gave are the menu's now: their check marks read back.
  EXPECT_TRUE(window_driver::MenuItemChecked(win.hwnd, 702));
  EXPECT_FALSE(window_driver::MenuItemChecked(win.hwnd, 701));
  EXPECT_TRUE(CheckMenuItem(win.hwnd, 701, true));
  EXPECT_TRUE(window_driver::MenuItemChecked(win.hwnd, 701));
}

TEST(Ui, CloseBoxDestroysTheWindowOnceAndEndsTheLoop) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  window_driver::ClickCloseBox(win.hwnd);
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(win.Of(WM_CLOSE).size(), 1u);
  EXPECT_EQ(win.Of(WM_DESTROY).size(), 1u);
  // Everything on a destroyed window fails quietly.
  EXPECT_FALSE(DestroyWindow(win.hwnd));
  EXPECT_FALSE(SetWindowText(win.ed1, "x"));
  EXPECT_EQ(GetWindowText(win.ed1), "");
  EXPECT_EQ(GetWindowRect(win.sb).bottom, 0);
  // The second DestroyWindow, refused above, must not have sent another WM_DESTROY either.
  EXPECT_EQ(win.Of(WM_DESTROY).size(), 1u);
  win.hwnd = nullptr;
}

TEST(Ui, QuitPostedBeforeTheLoopEndsItAtOnceWithItsCode) {
  // There is no window here: the quit and its code are kept for the thread until a loop runs.
  PostQuitMessage(3);
  EXPECT_EQ(RunMessageLoop(), 3);
}

TEST(Ui, IconsFromWhatIsNoPictureAreRefused) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  EXPECT_FALSE(SetWindowIconSvg(win.hwnd, "not an image"));
  EXPECT_FALSE(SetWindowIconFile(win.hwnd, "/nonexistent/icon.svg"));
}

TEST(Ui, OtherThreadsRunOnTheLoopAndFailAtOnceAfterIt) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  std::atomic<bool> set{false};
  std::thread worker([&] {
    // Made before the loop runs: waits for it.
    set.store(SetWindowText(win.ed1, "from a worker"));
    // This ends the loop on the main thread. It comes after the text is set, since once the window
    // is gone that call would fail.
    DestroyWindow(win.hwnd);
  });
  EXPECT_EQ(RunMessageLoop(), 0);
  worker.join();
  EXPECT_TRUE(set.load());

  const auto start = std::chrono::steady_clock::now();
  // Both start with values that a refused call must replace, so the checks below cannot pass on
  // untouched variables.
  std::string text = "x";
  bool moved = true;
  std::thread late([&] {
    text = GetWindowText(win.ed1);
    moved = MoveWindow(win.hwnd, 0, 0, 100, 100);
  });
  late.join();
  EXPECT_EQ(text, "");
  EXPECT_FALSE(moved);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  win.hwnd = nullptr;
}

TEST(Ui, CallsFromAWorkerAreDoneWhenTheyReturn) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  std::string read_back, status;
  // The strings need no lock: the worker alone writes them, and the main thread reads them only
  // after join().
  std::thread worker([&] {
    SetWindowText(win.ed2, W("Приём"));
    for (char c : W(" идёт")) SendChar(win.ed2, static_cast<unsigned char>(c));
    read_back = GetWindowText(win.ed2);
    SetStatusText(win.sb, W("Осталось    3"));
    status = GetWindowText(win.sb);
    DestroyWindow(win.hwnd);
  });
  EXPECT_EQ(RunMessageLoop(), 0);
  worker.join();
  // The caret stays at the start after a new text, so the typed bytes come first.
  EXPECT_EQ(read_back, W(" идётПриём"));
  EXPECT_EQ(status, W("Осталось    3"));
  // Each byte typed by the worker was told as a command from the lower pane.
  EXPECT_GE(win.Count(WM_COMMAND, 552), 5);
  win.hwnd = nullptr;
}

// Workers keep calling while the window closes; every call returns and no one hangs.
TEST(Ui, ClosingDuringABurstOfWorkerCallsNeverDeadlocks) {
  // The seed is fixed, so the delays do not change from one run to the next with the same library.
  std::mt19937 rng(1234);
  int refused_after_loop = 0;
  for (int round = 0; round < 50; ++round) {
    TestWindow win;
    ASSERT_NE(win.hwnd, nullptr);
    std::atomic<bool> loop_over{false};
    std::atomic<int> refused{0};
    const auto burst = [&](int which) {
      while (!loop_over.load(std::memory_order_acquire)) {
        // The results are ignored here, because the window may disappear between any two calls.
        // What matters is that each call returns.
        if (which == 0) {
          SendChar(win.ed2, 'a');
          SetStatusText(win.sb, "x");
        } else {
          GetWindowText(win.ed2);
          SetWindowText(win.ed1, "y");
        }
      }
      // After the loop: at once, and nothing done.
      if (!SetWindowText(win.ed1, "z") && GetWindowText(win.ed1).empty()) refused.fetch_add(1);
    };
    std::thread a(burst, 0), b(burst, 1);
    // From 0 to 15 ms, so that the close falls at different points of the burst, possibly even
    // before the loop has started.
    const int delay = std::uniform_int_distribution<int>(0, 15)(rng);
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      DestroyWindow(win.hwnd);
    });
    EXPECT_EQ(RunMessageLoop(), 0);
    // Set only once the loop has returned, so the workers are still calling while it shuts down.
    // Their last calls then surely come after it.
    loop_over.store(true, std::memory_order_release);
    a.join();
    b.join();
    // All three threads use the window and this round's locals, so they must be joined before the
    // round ends.
    closer.join();
    refused_after_loop += refused.load();
    EXPECT_EQ(win.Of(WM_DESTROY).size(), 1u);
    win.hwnd = nullptr;
  }
  EXPECT_EQ(refused_after_loop, 100);
}

TEST(Ui, MessageBoxFromAWorkerRunsOnTheGuiThread) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  // A default id stands for no thread, so the comparison at the end fails if the hook was never
  // called.
  std::thread::id shown_on;
  SetMessageBoxHook([&](std::string_view, std::string_view, MessageBoxIcon) {
    shown_on = std::this_thread::get_id();
    return IDOK;
  });
  int result = 0;
  std::thread worker([&] {
    // The worker waits here for the loop to run the hook and hand back its answer; only then does
    // it destroy the window and so end the loop.
    result = MessageBox(win.hwnd, "t", "c", MessageBoxIcon::None);
    DestroyWindow(win.hwnd);
  });
  RunMessageLoop();
  worker.join();
  SetMessageBoxHook({});
  EXPECT_EQ(result, IDOK);
  // The test's own thread made the window and ran the loop, so that is where the hook has to have
  // run.
  EXPECT_EQ(shown_on, std::this_thread::get_id());
  win.hwnd = nullptr;
}

}  // namespace
