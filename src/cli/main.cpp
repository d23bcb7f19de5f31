// sagasu-cli: searches Ichitaro documents for a keyword from the command line.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/text_output.h"
#include "engine/types.h"

namespace {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

sagasu::engine::StopFlag g_stop{false};
std::atomic<int> g_signal{0};

extern "C" void OnStopSignal(int signal_number) {
  g_signal.store(signal_number, std::memory_order_relaxed);
  g_stop.store(true, std::memory_order_relaxed);
}

void InstallSignalHandlers() {
  struct sigaction stop_action {};
  stop_action.sa_handler = OnStopSignal;
  sigemptyset(&stop_action.sa_mask);
  // SA_RESETHAND: a second Ctrl+C ends the program at once if the first is slow to take effect.
  // SA_RESTART: a write of results that the signal interrupts goes on (stdio would take EINTR
  // for a failure and lose the rest of the line). Reads that wait for input (standard input, a
  // list of paths) wait in poll(2), which a signal ends whatever this says (ReadUnlessStopped).
  stop_action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &stop_action, nullptr);
  sigaction(SIGTERM, &stop_action, nullptr);

  // A closed pipe shows up as EPIPE from the write instead, so the run can end quietly.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

// A run shorter than this shows no progress line at all.
constexpr std::chrono::milliseconds kProgressDelay{500};

// Results are written in large blocks to a file or pipe, line by line to a terminal (and with
// --line-buffered).
char g_stdout_buffer[1 << 16];

// Memory so short that the C++ runtime could not set aside its reserve for exceptions when the
// program was loaded makes the first allocation that fails unable to throw std::bad_alloc: the
// runtime then ends the program through std::terminate with no exception. That is memory
// running out as well, and it ends as main says. With an exception (a fault of the program),
// the runtime's own handler says which.
std::terminate_handler g_runtime_terminate = nullptr;

[[noreturn]] void OnTerminate() {
  if (std::current_exception() == nullptr) {
    static constexpr char kMessage[] = "sagasu-cli: メモリ不足です\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    std::_Exit(sagasu::cli::kExitError);
  }
  if (g_runtime_terminate != nullptr) g_runtime_terminate();
  std::abort();
}

}  // namespace

// Memory running out where nothing else takes the blame (before the search, or between its
// documents) ends the program with the message and status 2, never with an abort.
int main(int argc, char** argv) try {
  g_runtime_terminate = std::set_terminate(OnTerminate);
  // argv is read as UTF-8 whatever the locale's character set (nl_langinfo(CODESET)) is.
  std::setlocale(LC_ALL, "");

  std::vector<std::string> args(argv + 1, argv + argc);
  sagasu::cli::ParseResult parsed = sagasu::cli::ParseArguments(args);
  if (!parsed.ok) return sagasu::cli::UsageError(parsed.error);
  const sagasu::cli::CliOptions& options = parsed.options;
  if (options.help) return sagasu::cli::PrintToStandardOutput(sagasu::cli::HelpText());
  if (options.version) return sagasu::cli::PrintToStandardOutput(sagasu::cli::VersionText());

  InstallSignalHandlers();
  const bool stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  if (stdout_is_terminal || options.line_buffered) {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  } else {
    std::setvbuf(stdout, g_stdout_buffer, _IOFBF, sizeof g_stdout_buffer);
  }

  sagasu::cli::OutputWriter out(stdout);
  sagasu::cli::ProgressLine progress(
      STDERR_FILENO, !options.no_progress && sagasu::cli::ProgressLine::StandardErrorShowsIt(),
      kProgressDelay);
  sagasu::cli::CommandContext context{out, progress, stdout_is_terminal, g_stop};
  const int status = options.dump ? sagasu::cli::RunDumpCommand(options, context)
                                  : sagasu::cli::RunSearchCommand(options, context);
  progress.Clear();
  if (const int signal_number = g_signal.load(); signal_number != 0) return 128 + signal_number;
  return status;
} catch (const std::bad_alloc&) {
  std::fputs("sagasu-cli: メモリ不足です\n", stderr);
  return sagasu::cli::kExitError;
}
