#include "transfer/scp_runner.hpp"

// The output reader thread ends in one of these ways, each marked "exit:" below:
//  - every holder of the terminal closed it (read gives end of output or EIO);
//  - the runner, done with the run, asks it to stop once nothing more is waiting to be read;
//  - poll or read fails otherwise;
//  - an exception, caught at the thread's top.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "platform/pty.hpp"
#include "transfer/scp_output.hpp"

namespace bq::transfer {
namespace {

constexpr std::string_view kOp = "run_scp_with_progress";
constexpr std::size_t kReadSize = 1024;
// What is left on scp's terminal after scp itself ended is hung up at once: nobody reads it any more.
constexpr std::chrono::milliseconds kHangUpGrace{0};
// scp has this long after SIGTERM to end its own ssh when a cancel came before it was registered.
constexpr std::chrono::milliseconds kLateCancelGrace{2000};

void copy_to_stderr(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void read_output(int master, int stop, ScpOutputText& text) noexcept {
  try {
    ScpOutputDecoder decoder;
    std::array<char, kReadSize> buf;
    while (true) {
      std::array<pollfd, 2> fds{pollfd{master, POLLIN, 0}, pollfd{stop, POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;  // exit: poll failed
      }
      // Output first: what scp printed just before it ended is read before a stop is obeyed.
      if (fds[0].revents != 0) {
        const ssize_t n = ::read(master, buf.data(), buf.size());
        if (n > 0) {
          const std::string_view bytes(buf.data(), static_cast<std::size_t>(n));
          copy_to_stderr(bytes);
          text.replace(decoder.feed(bytes));
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return;  // exit: the terminal was closed
      }
      if (fds[1].revents != 0) return;  // exit: the runner is done and nothing is left to read
    }
  } catch (const std::exception& e) {
    base::diag(kOp, fmt::format("output reader failed: {}", e.what()));  // exit: exception
  } catch (...) {
    base::diag(kOp, "output reader failed");  // exit: exception
  }
}

// The reader thread with its stop pipe; stopping joins it.
class OutputReader {
public:
  static std::expected<std::unique_ptr<OutputReader>, std::string> start(int master, ScpOutputText& text) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return base::sys_error("pipe");
    auto reader = std::unique_ptr<OutputReader>(new OutputReader(platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])));
    try {
      reader->thread_ = std::thread(read_output, master, reader->stop_read_.get(), std::ref(text));
    } catch (const std::system_error& e) {
      return std::unexpected(std::string(e.what()));
    }
    return reader;
  }
  ~OutputReader() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    const char byte = 0;
    while (::write(stop_write_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }

private:
  OutputReader(platform::UniqueFd read, platform::UniqueFd write) : stop_read_(std::move(read)), stop_write_(std::move(write)) {}
  platform::UniqueFd stop_read_, stop_write_;
  std::thread thread_;
};

std::unexpected<std::string> spawn_failed(const std::string& why) {
  base::diag(kOp, fmt::format("scp spawn failed: {}", why));
  return std::unexpected(fmt::format("scp spawn failed: {}", why));
}

std::expected<platform::Pty, std::string> start_on_terminal(const Argv& command) {
  if (command.empty()) return spawn_failed("no program given");
  if (auto found = platform::find_program(command[0]); !found) return spawn_failed(found.error());
  auto pty = platform::Pty::spawn({.argv = command}, platform::PtySize{24, 80});
  if (pty) return pty;
  // The program was found: an error of its start names it ("cannot start scp: ..."); the rest are the terminal's.
  if (pty.error().starts_with("cannot start")) return spawn_failed(pty.error());
  return std::unexpected(fmt::format("Failed to open PTY: {}", pty.error()));
}

}  // namespace

std::expected<void, std::string> run_scp_with_progress(ProgressReporter& progress, const Argv& command,
                                                       const ScpRun& run, TransferRegistry& registry) {
  auto pty = start_on_terminal(command);
  if (!pty) return std::unexpected(pty.error());
  // The registry and this run share the child; the terminal keeps only its controlling side.
  const auto process = std::make_shared<TransferProcess>(std::move(pty->child()));
  registry.add(run.pane_id, process);
  base::diag(kOp, fmt::format("Registered transfer process: pane_id={}, pid={}", run.pane_id, process->pid()));
  if (run.cancel && run.cancel->load()) process->end(kLateCancelGrace);

  ScpOutputText output;
  auto reader = OutputReader::start(pty->master_fd(), output);
  if (!reader) {
    registry.remove(run.pane_id, process->pid());
    process->end(kHangUpGrace);
    return std::unexpected(fmt::format("Failed to clone master reader: {}", reader.error()));
  }

  std::optional<platform::ExitStatus> status;
  while (!(status = process->wait_for(kScpProgressInterval))) {
    progress.emit({run.pane_id, run.file_index, run.total_files, 0, run.total_bytes, run.filename, output.current()});
  }
  base::diag(kOp, "Process finished");
  registry.remove(run.pane_id, process->pid());
  (*reader)->stop();
  pty->hang_up(kHangUpGrace);

  if (status->success()) return {};
  if (process->cancelled()) return std::unexpected(std::string("Transfer cancelled"));
  const auto words = output.last_words();
  if (words.find_first_not_of(" \t\r\n") == std::string::npos)
    return std::unexpected(fmt::format("scp failed ({}) and said nothing", platform::describe(*status)));
  return std::unexpected(fmt::format("scp failed ({}): {}", platform::describe(*status), words));
}

std::expected<void, std::string> scp_upload_item(ProgressReporter& progress, TransferRegistry& registry,
                                                 const std::string& host,
                                                 std::uint32_t pane_id, std::uint32_t total_files,
                                                 const std::string& local_path, std::uint32_t index,
                                                 const std::string& target_path) {
  const auto command = BQ_TRY(scp_upload_command(host, local_path, target_path, false));
  return run_scp_with_progress(progress, command, {pane_id, index, total_files, local_path, 0}, registry);
}

}  // namespace bq::transfer
