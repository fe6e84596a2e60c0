// The contract of platform/form_dialog.h on every backend that a test can reach without
// a person: the hook answers instead of showing the form, and its answer is the form's.
#include <gtest/gtest.h>

#include "platform/form_dialog.h"

namespace {

using namespace platform;

TEST(FormDialog, HookAnswersInsteadOfShowing) {
  FormSpec form;
  form.fields = {FormField{"Port", {}, 0, "COM1"}};
  int asked = 0;
  SetFormDialogHook([&](FormSpec& f) {
    ++asked;
    f.fields[0].text = "COM7";
    return true;
  });
  EXPECT_TRUE(ShowFormDialog(nullptr, form));
  SetFormDialogHook([](FormSpec&) { return false; });
  EXPECT_FALSE(ShowFormDialog(nullptr, form));
  SetFormDialogHook({});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(form.fields[0].text, "COM7");
}

}  // namespace
