// The test window of the window suites (the contract suite and the Qt backend's own): a
// window procedure shaped like the program's, with a status bar, two panes and two
// buttons made on WM_CREATE, tracking limits, an optional layout on WM_SIZE, and quit on
// destroy. It records every message, and those until CreateMainWindow returned apart.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp1251.h"
#include "platform/ui.h"

namespace testwindow {

inline std::string W(std::string_view utf8) { return platform::Utf8ToCp1251(utf8); }

struct Msg {
  std::uint32_t msg;
  platform::WPARAM w;
  platform::LPARAM l;
};

class TestWindow {
 public:
  // Places the controls for a client area of w x h (WM_SIZE, also during creation).
  using Layout = std::function<void(TestWindow&, int w, int h)>;

  explicit TestWindow(std::vector<platform::MenuItem> menu = DefaultMenu(), Layout layout = {})
      : layout_(std::move(layout)) {
    platform::WindowSpec spec;
    spec.title = W("Veskor");
    spec.menu = std::move(menu);
    spec.proc = [this](platform::HWND h, std::uint32_t m, platform::WPARAM w, platform::LPARAM l) {
      return Proc(h, m, w, l);
    };
    hwnd = platform::CreateMainWindow(spec);
  }
  ~TestWindow() { Close(); }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // Destroys the window and takes the quit message WM_DESTROY posted; once.
  void Close() {
    if (hwnd != nullptr && platform::DestroyWindow(hwnd)) platform::RunMessageLoop();
    hwnd = nullptr;
  }

  static std::vector<platform::MenuItem> DefaultMenu() {
    using platform::MenuCommand;
    return {platform::MenuPopup(W("&Режимы"), {MenuCommand(W("&Вход звука"), 101), MenuCommand(W("&Выход звука"), 102),
                                               platform::MenuSeparator(), MenuCommand(W("&Выход"), 108)}),
            platform::MenuPopup(W("&О программе"), {MenuCommand(W("&Описание"), 201), MenuCommand(W("&Автор"), 202)})};
  }

  std::vector<Msg> Of(std::uint32_t msg) const {
    std::vector<Msg> out;
    for (const Msg& m : log)
      if (m.msg == msg) out.push_back(m);
    return out;
  }
  // Commands other than the panes' notifications (focus may move as menus close).
  std::vector<std::uint16_t> CommandIds() const {
    std::vector<std::uint16_t> ids;
    for (const Msg& m : Of(platform::WM_COMMAND))
      if (platform::LoWord(m.w) != 551 && platform::LoWord(m.w) != 552) ids.push_back(platform::LoWord(m.w));
    return ids;
  }
  int Count(std::uint32_t msg, std::uint16_t id) const {
    int n = 0;
    for (const Msg& m : Of(msg)) n += platform::LoWord(m.w) == id ? 1 : 0;
    return n;
  }

  platform::HWND hwnd = nullptr;
  platform::HWND sb = nullptr, ed1 = nullptr, ed2 = nullptr, kn1 = nullptr, kn2 = nullptr;
  std::vector<Msg> log;
  std::vector<std::uint32_t> during_creation;  // messages until CreateMainWindow returned

 private:
  platform::LRESULT Proc(platform::HWND h, std::uint32_t m, platform::WPARAM w, platform::LPARAM l) {
    using namespace platform;
    log.push_back({m, w, l});
    if (hwnd == nullptr) during_creation.push_back(m);
    switch (m) {
      case WM_CREATE:
        sb = CreateControl(h, ControlKind::StatusBar, 0, 0, 0, 0, 0, "");
        ed1 = CreateControl(h, ControlKind::Edit, 551, 0, 0, 200, 100, "");
        ed2 = CreateControl(h, ControlKind::Edit, 552, 0, 104, 200, 100, "");
        kn1 = CreateControl(h, ControlKind::Button, 601, 210, 10, 108, 24, W("Передать"));
        kn2 = CreateControl(h, ControlKind::Button, 602, 210, 114, 108, 24, W("Архив"));
        return 0;
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        info->ptMinTrackSize = {230, 130};
        info->ptMaxTrackSize = {900, 600};
        return 0;
      }
      case WM_SIZE:
        if (layout_) layout_(*this, LoWord(static_cast<WPARAM>(l)), HiWord(static_cast<WPARAM>(l)));
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProc(h, m, w, l);
    }
  }

  Layout layout_;
};

}  // namespace testwindow
