// The station's archive files: log.txt in its folder and the index beside it. The
// writer the program's archive writer thread uses, and the operator's words (Russian,
// Windows-1251) for a file the archive could not use.
#pragma once

#include <string>

#include "link/archive.h"
#include "platform/system.h"


// Stores each frame's entry in "<folder>/log.txt" and its index record beside it, under
// the archive's lock, flushed to the disk (platform::AppendWithIndex), with the frame's
// own mode, receivers and signal report. A refusal comes back with ArchiveProblemText,
// for the status bar.
ArchiveWriter MakeStationArchiveWriter(const std::string& folder);

// "log.txt — не обычный файл (a FIFO)", "log.txt не открывается (Permission denied)",
// "log.txt занят другой программой", "log.txt: запись не удалась (No space left on
// device)": the file's name and what stopped it, the system's words in brackets.
std::string ArchiveProblemText(const platform::FileProblem& problem);
