// What every window backend of platform/ui.h shares, written once over the standard
// library: calls from other threads onto the GUI thread, the record behind each handle
// and the registry that keeps them, delivery to the window procedure, closing in order,
// the test hooks that stand in for message boxes, shortcut menus and forms, and the
// waterfall's frequency scale. Included by the backends' sources (platform/qt/,
// platform/win32/) and the layer's own tests only.
//
// A backend defines `struct platform::Control : detail::ControlRecord` with its native
// parts and `bool HasWindow() const` (the window system's object still exists), and the
// few native operations declared at the end of this file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/form_dialog.h"
#include "platform/ui.h"

namespace platform {
namespace detail {

// ---------------------------------------------------------------------------------------
// Calls from other threads.

// Other threads never touch the window system: they queue their call under a mutex, ask
// the GUI thread to run the queue, and wait until their call ran or the calls were
// closed. Closing releases every waiter without running its call, so no worker can hang
// the shutdown.
class GuiCallQueue {
 public:
  // On the GUI thread, once the window system exists. `wake` may be called from any
  // thread: it makes the GUI thread call RunQueued soon (the backend's event source).
  void Start(std::function<void()> wake);
  bool Started() const { return started_.load(std::memory_order_acquire); }
  // True on the thread that runs the window system.
  bool OnGuiThread() const;

  // Runs fn on the GUI thread and waits for it. False when it did not run: not started,
  // or calls from other threads are closed (the message loop has ended).
  bool Call(const std::function<void()>& fn);

  // Opens calls from other threads; closing refuses new calls and releases every thread
  // still waiting, without running its call.
  void Open();
  void Close();

  // On the GUI thread: runs every queued call, each waiter released as its call is done.
  void RunQueued();

 private:
  struct Task {
    const std::function<void()>* fn;
    bool done = false;
    bool cancelled = false;
  };

  std::atomic<bool> started_{false};
  std::thread::id gui_thread_;   // written before started_ is released
  std::function<void()> wake_;   // likewise
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Task*> queue_;
  bool open_ = true;
};

// The process's one queue.
GuiCallQueue& GuiCalls();

inline bool CallOnGui(const std::function<void()>& fn) { return GuiCalls().Call(fn); }
inline void OpenGuiCalls() { GuiCalls().Open(); }
inline void CloseGuiCalls() { GuiCalls().Close(); }
inline bool OnGuiThread() { return GuiCalls().OnGuiThread(); }

// Runs f on the GUI thread; `fallback` when it could not run.
template <class R, class F>
R OnGui(R fallback, F&& f) {
  R result = fallback;
  CallOnGui([&] { result = f(); });
  return result;
}

// ---------------------------------------------------------------------------------------
// The record behind a handle: what every backend keeps about a window or control.

struct ControlRecord {
  enum class Kind { Main, StatusBar, Edit, Button, Waterfall, Splitter };
  Kind kind = Kind::Main;
  std::uint16_t id = 0;
  Control* main = nullptr;  // the main window (itself for the main window)
  bool destroyed = false;

  // Main window only.
  WndProcFn proc;
  std::vector<Control*> status_bars;
  bool creating = false;
  bool destroying = false;
  int sized_w = -1;  // last client size told to the window procedure
  int sized_h = -1;
  bool telling_size = false;  // WM_SIZE is being told: a new one is told after it
  bool size_again = false;

  // Panes only: the last byte typed was a CR, so an LF right after it adds no break;
  // the operator reads it and does not type into it (ControlKind::ReadOnlyPane).
  bool after_cr = false;
  bool read_only = false;
};

// A handle that still names a window or control: not destroyed, its native object there.
template <class C>
bool Alive(const C* c) {
  return c != nullptr && !c->destroyed && c->HasWindow();
}

template <class C>
bool IsMainWindow(const C* c) {
  return Alive(c) && c->kind == ControlRecord::Kind::Main;
}

// Every handle made in the run; handles stay valid (as inert records) until the process
// ends, so a stale handle is never a dangling pointer.
template <class C>
class ControlRegistry {
 public:
  C* Add(ControlRecord::Kind kind) {
    controls_.push_back(std::make_unique<C>());
    controls_.back()->kind = kind;
    return controls_.back().get();
  }

  // A main window and every control of it are gone: calls on them fail from now on.
  void MarkDestroyed(C* main) {
    for (auto& c : controls_)
      if (c->main == main) c->destroyed = true;
    main->destroyed = true;
  }

  std::vector<C*> LiveMainWindows() const {
    std::vector<C*> mains;
    for (auto& c : controls_)
      if (IsMainWindow(c.get())) mains.push_back(c.get());
    return mains;
  }

  // Newest first: a native handle of a destroyed window may come back for a new one.
  template <class Match>
  C* FindNewest(Match&& match) const {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
      if (match(**it)) return it->get();
    return nullptr;
  }

  template <class F>
  void ForEach(F&& f) const {
    for (auto& c : controls_) f(*c);
  }

 private:
  std::deque<std::unique_ptr<C>> controls_;
};

// Hands a message to a live main window's procedure; 0 when it is gone or has none.
template <class C>
LRESULT Deliver(C* main, std::uint32_t msg, WPARAM w, LPARAM l) {
  if (!Alive(main) || !main->proc) return 0;
  return main->proc(main, msg, w, l);
}

// A control's notification: WM_COMMAND with its id and `code`, the control in lParam;
// nothing while its main window is being created.
template <class C>
void Notify(C* c, std::uint16_t code) {
  if (!Alive(c) || c->main == nullptr || c->main->creating) return;
  Deliver(c->main, WM_COMMAND, MakeWParam(c->id, code), reinterpret_cast<LPARAM>(c));
}

// DestroyWindow's bookkeeping, before the backend lets the native object go: a main
// window's procedure hears WM_DESTROY once (it may call DestroyWindow again), then the
// window and its controls are marked destroyed; a control is marked destroyed. False
// when there is nothing (more) to destroy.
template <class C>
bool BeginDestroy(ControlRegistry<C>& controls, C* hwnd) {
  if (!Alive(hwnd)) return false;
  if (hwnd->kind == ControlRecord::Kind::Main) {
    if (hwnd->destroying) return false;
    hwnd->destroying = true;
    Deliver(hwnd, WM_DESTROY, 0, 0);
    controls.MarkDestroyed(hwnd);
  } else {
    hwnd->destroyed = true;
  }
  return true;
}

// The waterfall's record, for the backend's NewWaterfall: nullptr unless `parent` is a
// live main window and the span is not empty.
template <class C>
C* AddWaterfall(ControlRegistry<C>& controls, C* parent, std::uint16_t id, double low_hz, double high_hz) {
  if (!IsMainWindow(parent) || !(high_hz > low_hz)) return nullptr;
  C* c = controls.Add(ControlRecord::Kind::Waterfall);
  c->id = id;
  c->main = parent;
  return c;
}

// On the GUI thread: every main window goes the way of the exit command (WM_DESTROY
// reaches its procedure); without one the loop ends directly.
template <class C>
void CloseInOrder(const ControlRegistry<C>& controls) {
  bool destroyed = false;
  for (C* main : controls.LiveMainWindows()) destroyed = DestroyWindow(main) || destroyed;
  if (!destroyed) PostQuitMessage(0);
}

// Pane typing (SendChar): what one byte does, given whether the byte before was a CR.
// Ignored: a control byte with no meaning in a pane; Nothing: an LF completing a CR LF.
enum class TypedKey { Ignored, Nothing, Backspace, Tab, LineBreak, Character };
TypedKey KeyOfTypedByte(unsigned char byte, bool after_cr);

// SendChar's first half: nullopt unless `edit` is a live pane; else what the byte does,
// with the pane's memory of a CR brought up to date.
template <class C>
std::optional<TypedKey> TypeIntoPane(C* edit, unsigned char byte) {
  if (!Alive(edit) || edit->kind != ControlRecord::Kind::Edit) return std::nullopt;
  const TypedKey key = KeyOfTypedByte(byte, edit->after_cr);
  edit->after_cr = byte == '\r';
  return key;
}

// ---------------------------------------------------------------------------------------
// Menu mnemonics whatever the keyboard layout: the operator here switches between a
// Latin (QWERTY) and the Russian (ЙЦУКЕН) layout, and a menu's "&Режимы" must open with
// the key that types "р" (and "h" in the Latin layout) alike.

// The letter on the same key of the other layout, lower case (Unicode): 'h' -> 'р',
// 'Р' -> 'h'; 0 for a character on no key of either.
char32_t SameKeyOtherLayout(char32_t c);
// A letter in lower case (Latin and Cyrillic; others as they are).
char32_t LowerLetter(char32_t c);
// The mnemonic of a menu text (UTF-32): the letter after a single '&', lower case; 0
// for none.
char32_t MnemonicOf(const std::u32string& text);
// The index of the item whose mnemonic (the letter after a single '&' in `texts`,
// UTF-32) is `typed` or the letter on its key in the other layout; the item's own
// letter first. -1 when none has it.
int ItemOfMnemonic(const std::vector<std::u32string>& texts, char32_t typed);

// ---------------------------------------------------------------------------------------
// Test hooks (set on the GUI thread, or by a test's only thread).

MessageBoxHook& MessageBoxHookSlot();
// The texts of the OK and Cancel buttons of message boxes and forms (SetDialogButtonTexts).
struct DialogButtonTexts {
  std::string ok = "OK";
  std::string cancel = "Cancel";
};
DialogButtonTexts& DialogButtons();
PopupMenuHook& PopupMenuHookSlot();
FormDialogHook& FormDialogHookSlot();

// SetCloseFallback's side for the backends: a thread of the backend's own calls
// CloseRequested when a close request arrives (it waits out the grace time and may run
// the fallback and end the process); RunMessageLoop calls LoopHasEnded once it returns.
void CloseRequested();
void LoopHasEnded();

// A form button's action run off the GUI thread (FormButton::in_background). The
// backend starts it on a click and polls Take from a timer of the form's; the thread
// holds its own copies, so a form closed meanwhile leaves nothing dangling.
class BackgroundAction {
 public:
  // False (nothing started) while an earlier run has not ended.
  bool Start(const std::function<std::string(const std::vector<FormField>&)>& action,
             std::vector<FormField> values);
  bool Running() const;
  // The result once the run has ended, taken once.
  std::optional<std::string> Take();

 private:
  struct Shared {
    std::mutex lock;
    bool running = false;
    std::optional<std::string> result;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// ---------------------------------------------------------------------------------------
// The waterfall's span: low_hz at its left edge, high_hz at its right (where that puts a
// frequency in pixels: platform/waterfall_geometry.h).

struct WaterfallScale {
  double low_hz = 0;
  double high_hz = 0;
};

// AddWaterfallRow's levels: nullptr is refused; no levels (count <= 0) add no row.
inline bool WaterfallLevelsValid(const std::uint8_t* levels) { return levels != nullptr; }

// ---------------------------------------------------------------------------------------
// Supplied by each backend, called on the GUI thread (ShowMessageBox also before the
// window system is set up, on the calling thread).

// The modal message box itself; without a window system the text goes to standard error.
void ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, MessageBoxIcon icon);
// The text window of ShowTextWindow, modal; without a window system the text goes to
// standard error.
void ShowNativeTextWindow(HWND owner, std::string_view text, std::string_view caption);
// The shortcut menu at the mouse cursor; the chosen id, 0 when dismissed.
int ShowPopupMenu(HWND owner, const std::vector<MenuItem>& items);
// WM_COMMAND with `id` to the owner's main window through the message loop; nothing when
// the owner is gone.
void PostMenuCommand(HWND owner, std::uint16_t id);
// The form, modal; true on OK with the values shown in form.fields.
bool ShowNativeFormDialog(HWND owner, FormSpec& form);
// CreateWaterfall's strip (its record from AddWaterfall); nullptr when it cannot be made.
HWND NewWaterfall(HWND parent, std::uint16_t id, int x, int y, int w, int h, WaterfallScale scale);

}  // namespace detail
}  // namespace platform
