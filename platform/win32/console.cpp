#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/console.h"
#include "text/utf16.h"

namespace platform {
namespace {

// Set by the console's handler, waited for by WaitForTerminationRequest.
HANDLE TerminationEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  ::SetEvent(TerminationEvent());
  // Closing the console, logging off and shutting down end the process once this
  // returns: the time the system grants goes to the waiting thread, which ends the
  // process in order. Ctrl+C and Ctrl+Break are simply taken.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(4000);
  return TRUE;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(text::Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return args;
}

void UseByteStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
}

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
// A console, not any character device (_isatty holds for NUL too).
bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))), &mode) != 0;
}
bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void HoldTerminationRequests() {
  TerminationEvent();
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WaitForTerminationRequest() { ::WaitForSingleObject(TerminationEvent(), INFINITE); }

}  // namespace platform
