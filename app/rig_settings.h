// The keying of the transceiver as the operator sets it: the settings file's
// PTT fields as the rig layer's configuration, and the "Рация" form (method,
// rig model, port, speed, lead, and a "Проверить" button that keys for one
// second).
#pragma once

#include <string>
#include <vector>

#include "app/station_options.h"
#include "platform/form_dialog.h"
#include "rig/ptt.h"

// The keying the settings describe (an unknown method keys nothing).
radio::PttConfig PttConfigOf(const StationOptions& options);

// The form for these settings; `models` fill the model list (a model the list
// lacks is added at its end, so it is kept). With `cat_through_daemon` (the
// Windows build) CAT is offered as a network rig daemon at host:port, whose
// own settings name the model: the list then holds only that remark, and the
// configured model is kept.
platform::FormSpec RigForm(const StationOptions& options, std::vector<radio::RigModel> models,
                           bool cat_through_daemon = false);

// The settings the form's values give over `options`; a number that does not
// read or lies out of range keeps the old value.
StationOptions ReadRigForm(const platform::FormSpec& form, const StationOptions& options);

// "Ошибка PTT: " and why the keying of these settings cannot be used (a port that
// does not fit the way chosen, radio::PttConfigProblem), Windows-1251; empty when
// it can. The window shows it when the settings are read or confirmed, before any
// transmission tries them.
std::string KeyingProblemText(const StationOptions& options);

// Shows the form; true when the operator confirmed it and something changed.
bool EditRigSettings(platform::HWND owner, StationOptions& options);
