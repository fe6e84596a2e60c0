// A small modal form: labelled fields (a list to choose from, or a line of
// text), extra buttons that act on the values shown, OK and Cancel. One API
// for every window-system backend; the texts are Windows-1251 bytes.
//
// Threads: like the rest of platform/ui.h, any thread may call it (it runs on
// the GUI thread); without a window system, or after the message loop has
// ended, it returns false at once.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui.h"

namespace platform {

struct FormField {
  std::string label;
  std::vector<std::string> choices;  // not empty: a list; empty: a line of text
  int chosen = 0;                    // the list's chosen entry, 0..choices.size()-1
  std::string text;                  // the line of text
};

struct FormButton {
  FormButton() = default;
  FormButton(std::string text, std::function<std::string(const std::vector<FormField>&)> action)
      : label(std::move(text)), on_click(std::move(action)) {}

  std::string label;
  // Runs with the values shown at the click; its result is shown in the form's
  // message line. On the GUI thread, unless `in_background`.
  std::function<std::string(const std::vector<FormField>&)> on_click;
  // An action that takes a while (keying a radio): it runs on a thread of its own, so
  // the form and the window stay answering; meanwhile the message line shows
  // `busy_text` and the button is disabled; the result shows when it comes (if the
  // form is still open). The action must hold what it uses (it may outlive the form).
  bool in_background = false;
  std::string busy_text;
};

struct FormSpec {
  std::string title;
  std::vector<FormField> fields;
  std::vector<FormButton> buttons;
};

// Shows the form, modal, until OK (true: `form.fields` hold the values shown)
// or Cancel or the close box (false: the fields stay as they were).
bool ShowFormDialog(HWND owner, FormSpec& form);

// Tests: answers forms instead of showing them (empty: show them again).
using FormDialogHook = std::function<bool(FormSpec&)>;
void SetFormDialogHook(FormDialogHook hook);

}  // namespace platform
