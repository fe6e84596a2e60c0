// The form dialog over Qt widgets: a QFormLayout of combo boxes and line
// edits, the extra buttons and a message line above OK and Cancel.
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <utility>

#include "platform/form_dialog.h"
#include "platform/qt/ui_internal.h"
#include "platform/ui_common.h"

namespace platform {
namespace {

// One field's widget: a list or a line of text.
struct FieldWidget {
  // Exactly one of the two is set for each field; the dialog owns the widgets.
  QComboBox* list = nullptr;
  QLineEdit* line = nullptr;
};

// Starts from a copy so that labels and choices carry over, then overwrites only what the user can
// change. widgets[i] must belong to fields[i].
std::vector<FormField> ValuesShown(const std::vector<FormField>& fields, const std::vector<FieldWidget>& widgets) {
  std::vector<FormField> values = fields;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (widgets[i].list != nullptr) values[i].chosen = widgets[i].list->currentIndex();
    if (widgets[i].line != nullptr) values[i].text = detail::ToCp1251(widgets[i].line->text());
  }
  return values;
}

}  // namespace

namespace detail {

bool ShowNativeFormDialog(HWND owner, FormSpec& form) {
  // Application-modal and without a Qt parent, as the message boxes.
  // No maximise button (nor the window manager's maximising): a dialog keeps its size.
  QDialog dialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint);
  dialog.setWindowTitle(detail::FromCp1251(form.title));
  dialog.setWindowModality(Qt::ApplicationModal);
  if (detail::Alive(owner)) dialog.setWindowIcon(owner->main->widget->windowIcon());
  auto* outer = new QVBoxLayout(&dialog);
  outer->setSizeConstraint(QLayout::SetFixedSize);  // as its fields need: nothing to resize or maximise
  auto* layout = new QFormLayout;
  outer->addLayout(layout);

  std::vector<FieldWidget> widgets(form.fields.size());
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    const FormField& f = form.fields[i];
    if (!f.choices.empty()) {
      auto* list = new QComboBox(&dialog);
      for (const std::string& c : f.choices) list->addItem(detail::FromCp1251(c));
      list->setCurrentIndex(f.chosen >= 0 && f.chosen < list->count() ? f.chosen : 0);
      list->setMaxVisibleItems(20);
      widgets[i].list = list;
      layout->addRow(detail::FromCp1251(f.label), list);
    } else {
      auto* line = new QLineEdit(detail::FromCp1251(f.text), &dialog);
      widgets[i].line = line;
      layout->addRow(detail::FromCp1251(f.label), line);
    }
  }

  auto* message = new QLabel(&dialog);
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  outer->addWidget(message);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  box->button(QDialogButtonBox::Ok)->setText(FromCp1251(detail::DialogButtons().ok));
  box->button(QDialogButtonBox::Cancel)->setText(FromCp1251(detail::DialogButtons().cancel));
  // Actions that take a while run off the GUI thread; a timer brings their results.
  std::vector<std::unique_ptr<detail::BackgroundAction>> background(form.buttons.size());
  QTimer poll(&dialog);
  for (std::size_t i = 0; i < form.buttons.size(); ++i) {
    const FormButton& b = form.buttons[i];
    QPushButton* button = box->addButton(detail::FromCp1251(b.label), QDialogButtonBox::ActionRole);
    auto act = b.on_click;
    if (b.in_background) {
      background[i] = std::make_unique<detail::BackgroundAction>();
      detail::BackgroundAction* job = background[i].get();
      const QString busy = detail::FromCp1251(b.busy_text);
      QObject::connect(button, &QPushButton::clicked, &dialog, [&, act, job, button, busy] {
        if (!job->Start(act, ValuesShown(form.fields, widgets))) return;
        button->setEnabled(false);
        message->setText(busy);
        poll.start(50);
      });
      QObject::connect(&poll, &QTimer::timeout, &dialog, [&, job, button] {
        if (std::optional<std::string> result = job->Take()) {
          message->setText(detail::FromCp1251(*result));
          button->setEnabled(true);
        }
      });
    } else {
      QObject::connect(button, &QPushButton::clicked, &dialog, [&, act] {
        if (act) message->setText(detail::FromCp1251(act(ValuesShown(form.fields, widgets))));
      });
    }
  }
  QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  outer->addWidget(box);

  if (dialog.exec() != QDialog::Accepted) return false;
  form.fields = ValuesShown(form.fields, widgets);
  return true;
}

}  // namespace detail
}  // namespace platform
