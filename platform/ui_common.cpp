// The backend-neutral half of platform/ui.h (platform/ui_common.h): the queue of calls
// from other threads, the public functions whose logic is the same on every window
// system (message boxes, shortcut menus and forms with their test hooks), pane typing
// and the waterfall's scale.
#include "platform/ui_common.h"

#include <chrono>
#include <cstdlib>

#include "platform/waterfall.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace detail {

// The thread id and the wake function are written before the release store, so a thread that sees
// Started() true may read both without the mutex. A second call changes nothing.
void GuiCallQueue::Start(std::function<void()> wake) {
  if (Started()) return;
  gui_thread_ = std::this_thread::get_id();
  wake_ = std::move(wake);
  started_.store(true, std::memory_order_release);
}

bool GuiCallQueue::OnGuiThread() const { return Started() && std::this_thread::get_id() == gui_thread_; }

// On the GUI thread fn runs directly, even after Close, because queuing it would make the thread
// wait for itself. Another thread queues a Task that lives on its own stack, so this must not
// return before the task is done or cancelled.
bool GuiCallQueue::Call(const std::function<void()>& fn) {
  if (!Started()) return false;
  if (std::this_thread::get_id() == gui_thread_) {
    fn();
    return true;
  }
  Task task{&fn};
  {
    std::lock_guard lock(mutex_);
    // Tested under the same lock as the push: Close either finds the task in the queue and cancels
    // it, or the task is refused here.
    if (!open_) return false;
    queue_.push_back(&task);
  }
  // A wake-up that cannot be delivered (a full event source) leaves the call for the next
  // one that gets through, or for closing.
  wake_();
  std::unique_lock lock(mutex_);
  // All waiters share one condition variable, so each checks its own task. The predicate also
  // covers a task that finished before the wait began.
  done_.wait(lock, [&] { return task.done || task.cancelled; });
  return task.done;
}

void GuiCallQueue::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
}

// Cancels only what is still queued. A task that RunQueued has already taken out runs to its end
// and reports done.
void GuiCallQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    for (Task* t : queue_) t->cancelled = true;
    queue_.clear();
  }
  done_.notify_all();
}

void GuiCallQueue::RunQueued() {
  for (;;) {
    Task* task = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      task = queue_.front();
      // The task leaves the queue before it runs, so a nested RunQueued, say from a modal loop
      // inside fn, cannot run it twice. The lock is free during fn, which lets other threads go on
      // queuing.
      queue_.pop_front();
    }
    (*task->fn)();
    {
      std::lock_guard lock(mutex_);
      // Once the lock is released the waiter may return and its Task is gone, so nothing after
      // this block may touch the task.
      task->done = true;
    }
    done_.notify_all();
  }
}

GuiCallQueue& GuiCalls() {
  static GuiCallQueue queue;
  return queue;
}

TypedKey KeyOfTypedByte(unsigned char byte, bool after_cr) {
  switch (byte) {
    case 8:
      return TypedKey::Backspace;
    case '\t':
      return TypedKey::Tab;
    case '\r':
      return TypedKey::LineBreak;
    case '\n':
      // CR LF makes one break: the CR gives it and the LF gives Nothing. An LF alone gives a break
      // of its own.
      return after_cr ? TypedKey::Nothing : TypedKey::LineBreak;
    default:
      // Bytes from 0x80 up count as characters.
      return byte < 0x20 || byte == 0x7F ? TypedKey::Ignored : TypedKey::Character;
  }
}

DialogButtonTexts& DialogButtons() {
  static DialogButtonTexts texts;
  return texts;
}

namespace {

// The keys of the Latin (QWERTY) layout and what the Russian (ЙЦУКЕН) one types on them.
constexpr std::u32string_view kLatinKeys = U"qwertyuiop[]asdfghjkl;'zxcvbnm,.`";
// The two strings are paired by position: 'h' and 'р' both stand at index 17. A change to one
// needs the same change in the other, and the assertion checks only the lengths.
constexpr std::u32string_view kRussianKeys = U"йцукенгшщзхъфывапролджэячсмитьбюё";
static_assert(kLatinKeys.size() == kRussianKeys.size());

}  // namespace

// "&&" stands for a plain ampersand and is skipped as a pair, so "R&&D &Open" gives 'o'. The loop
// bound leaves out a trailing '&', which has no letter after it.
char32_t MnemonicOf(const std::u32string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != U'&') continue;
    if (text[i + 1] == U'&') {
      ++i;
      continue;
    }
    return LowerLetter(text[i + 1]);
  }
  return 0;
}

char32_t LowerLetter(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
  // The capitals lie 0x20 below their small letters, so U+0420 becomes U+0440. Ё lies outside that
  // block and needs its own line.
  if (c >= U'\u0410' && c <= U'\u042F') return c + 0x20;  // А..Я
  if (c == U'\u0401') return U'\u0451';                   // Ё
  return c;
}

char32_t SameKeyOtherLayout(char32_t c) {
  c = LowerLetter(c);
  if (const std::size_t k = kLatinKeys.find(c); k != std::u32string_view::npos) return kRussianKeys[k];
  if (const std::size_t k = kRussianKeys.find(c); k != std::u32string_view::npos) return kLatinKeys[k];
  return 0;
}

int ItemOfMnemonic(const std::vector<std::u32string>& texts, char32_t typed) {
  typed = LowerLetter(typed);
  const char32_t other = SameKeyOtherLayout(typed);
  // The whole list is searched for the typed letter before the other layout is tried. With
  // "&Режимы" and "&Help", 'h' picks item 1; without "&Help" it picks "&Режимы".
  for (const char32_t wanted : {typed, other}) {
    // MnemonicOf gives 0 for a text without a mnemonic, so looking for 0 would pick such an item.
    if (wanted == 0) continue;
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (MnemonicOf(texts[i]) == wanted) return static_cast<int>(i);
  }
  return -1;
}

MessageBoxHook& MessageBoxHookSlot() {
  static MessageBoxHook hook;
  return hook;
}

PopupMenuHook& PopupMenuHookSlot() {
  static PopupMenuHook hook;
  return hook;
}

// The test and the setting of running share one lock, so two starts cannot both pass. A result
// nobody has taken is dropped.
bool BackgroundAction::Start(const std::function<std::string(const std::vector<FormField>&)>& action,
                             std::vector<FormField> values) {
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    if (shared_->running) return false;
    shared_->running = true;
    shared_->result.reset();
  }
  // The thread is detached and shares ownership of the state, so it may outlive the
  // BackgroundAction.
  std::thread([shared = shared_, action, values = std::move(values)] {
    // Runs without the lock, so Running and Take do not block meanwhile. An empty action still
    // yields a result, an empty string.
    std::string result = action ? action(values) : std::string();
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->result = std::move(result);
    shared->running = false;
  }).detach();
  return true;
}

bool BackgroundAction::Running() const {
  std::lock_guard<std::mutex> guard(shared_->lock);
  return shared_->running;
}

std::optional<std::string> BackgroundAction::Take() {
  std::lock_guard<std::mutex> guard(shared_->lock);
  std::optional<std::string> out;
  // The swap leaves the slot empty, so a second call returns nullopt until another run ends.
  out.swap(shared_->result);
  return out;
}

namespace {

struct CloseFallbackState {
  std::mutex lock;
  std::condition_variable ended;
  bool loop_ended = false;
  int grace_ms = 0;
  std::function<int()> fallback;
};

CloseFallbackState& CloseFallbackSlot() {
  static CloseFallbackState state;
  return state;
}

}  // namespace

// Blocks for up to the grace time, so it must not be called on the thread whose loop it waits for.
void CloseRequested() {
  CloseFallbackState& s = CloseFallbackSlot();
  std::function<int()> fallback;
  {
    std::unique_lock<std::mutex> guard(s.lock);
    if (!s.fallback || s.loop_ended) return;
    // True means that the loop ended in time and the normal shutdown goes on. With a grace of 0
    // the fallback follows at once unless the loop has ended.
    if (s.ended.wait_for(guard, std::chrono::milliseconds(s.grace_ms), [&s] { return s.loop_ended; })) return;
    fallback = s.fallback;
  }
  // The fallback runs outside the lock, and its result becomes the exit code. _Exit skips static
  // destructors and atexit handlers, so the fallback must do any saving itself.
  std::_Exit(fallback());
}

void LoopHasEnded() {
  CloseFallbackState& s = CloseFallbackSlot();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.loop_ended = true;
  }
  s.ended.notify_all();
}

FormDialogHook& FormDialogHookSlot() {
  static FormDialogHook hook;
  return hook;
}

}  // namespace detail

using namespace detail;

int MessageBox(HWND owner, std::string_view text, std::string_view caption, MessageBoxIcon icon) {
  const auto show = [&] {
    if (const MessageBoxHook& hook = MessageBoxHookSlot()) return hook(text, caption, icon);
    ShowMessageBox(owner, text, caption, icon);
    return IDOK;
  };
  // Before the window system is set up there is no GUI thread to go to.
  if (!GuiCalls().Started()) return show();
  // IDOK is also the answer when the calls are closed and no box was shown.
  return OnGui(IDOK, show);
}

int ShowTextWindow(HWND owner, std::string_view text, std::string_view caption) {
  const auto show = [&] {
    if (const MessageBoxHook& hook = MessageBoxHookSlot()) return hook(text, caption, MessageBoxIcon::None);
    ShowNativeTextWindow(owner, text, caption);
    return IDOK;
  };
  if (!GuiCalls().Started()) return show();
  return OnGui(IDOK, show);
}

bool RunOnUiThread(const std::function<void()>& fn) { return CallOnGui(fn); }

void SetDialogButtonTexts(std::string_view ok, std::string_view cancel) {
  DialogButtons() = DialogButtonTexts{std::string(ok), std::string(cancel)};
}

void SetMessageBoxHook(MessageBoxHook hook) { MessageBoxHookSlot() = std::move(hook); }

int TrackPopupMenu(HWND owner, const std::vector<MenuItem>& items) {
  return OnGui(0, [&] {
    const PopupMenuHook& hook = PopupMenuHookSlot();
    const int chosen = hook ? hook(items) : ShowPopupMenu(owner, items);
    // Command ids have 16 bits: 0 means dismissed, and a larger value would be cut to another id
    // by the cast. Such a value is returned but not posted.
    if (chosen > 0 && chosen <= 0xFFFF) PostMenuCommand(owner, static_cast<std::uint16_t>(chosen));
    return chosen;
  });
}

void SetPopupMenuHook(PopupMenuHook hook) { PopupMenuHookSlot() = std::move(hook); }

bool ShowFormDialog(HWND owner, FormSpec& form) {
  // The hook runs on the calling thread and needs no window system.
  if (const FormDialogHook& hook = FormDialogHookSlot()) return hook(form);
  if (!GuiCalls().Started()) return false;
  return OnGui(false, [&] { return ShowNativeFormDialog(owner, form); });
}

void SetFormDialogHook(FormDialogHook hook) { FormDialogHookSlot() = std::move(hook); }

// An empty function turns the fallback off.
void SetCloseFallback(int grace_ms, std::function<int()> fallback) {
  detail::CloseFallbackState& s = detail::CloseFallbackSlot();
  std::lock_guard<std::mutex> guard(s.lock);
  s.grace_ms = grace_ms;
  s.fallback = std::move(fallback);
}

HWND CreateWaterfall(HWND parent, std::uint16_t id, int x, int y, int w, int h, double low_hz, double high_hz) {
  // The type is named because nullptr alone would make the result type nullptr_t.
  return OnGui<HWND>(nullptr, [&] { return NewWaterfall(parent, id, x, y, w, h, WaterfallScale{low_hz, high_hz}); });
}

LRESULT DefWindowProc(HWND hwnd, std::uint32_t msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

}  // namespace platform
