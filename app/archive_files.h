// The station's archive files: log.txt in its folder and the index beside it. The
// writer the program's archive writer thread uses, and the operator's words (Russian,
// Windows-1251) for a file the archive could not use.
#pragma once

#include <string>

#include <functional>

#include "link/archive.h"
#include "link/sent_archive.h"
#include "platform/system.h"


// Stores each frame's entry in "<folder>/log.txt" and its index record beside it, under
// the archive's lock, flushed to the disk (platform::AppendWithIndex), with the frame's
// own mode, receivers and signal report. A refusal comes back with ArchiveProblemText,
// for the status bar.
ArchiveWriter MakeStationArchiveWriter(const std::string& folder);

// The stores of what the archive writer keeps besides received entries, in `folder`:
// the marks of messages that came again (in log.txt's index, under its lock,
// platform::RewriteIndexRecord) and the sent messages (sent.txt and its index, under
// sent.txt's lock, platform::AppendWithIndex). `keying` tells the keying in use.
struct DeliveryStores;
DeliveryStores MakeStationDeliveryStores(const std::string& folder, std::function<SentKeying()> keying);
// The keying of a veskor.conf word ("none", "cat", "rts", "dtr").
SentKeying SentKeyingOf(const std::string& ptt_method);

// "log.txt — не обычный файл (a FIFO)", "log.txt не открывается (Permission denied)",
// "log.txt занят другой программой", "log.txt: запись не удалась (No space left on
// device)": the file's name and what stopped it, the system's words in brackets.
std::string ArchiveProblemText(const platform::FileProblem& problem);
