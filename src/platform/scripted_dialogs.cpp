/*
 * Answers file dialogs from a script file instead of showing them. A call logs the request, then
 * rereads the script from its top and takes the line after those already used. The count of used
 * lines lives as long as the process and, like the log, is guarded by one mutex, so two threads
 * asking at once get different lines.
 */
#include "platform/scripted_dialogs.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "base/json.hpp"
#include "base/json_parse.hpp"

namespace bq::platform {

bool dialog_script_configured() {
  const char* script = std::getenv("BRISQUEL_TEST_DIALOGS");
  return script != nullptr && *script != '\0';
}

std::optional<std::vector<std::string>> scripted_dialog_answer(const platform::FileDialogRequest& request) {
  const char* script = std::getenv("BRISQUEL_TEST_DIALOGS");
  if (script == nullptr || *script == '\0') return std::nullopt;
  static std::mutex mutex;
  static std::size_t used = 0;
  std::lock_guard lock(mutex);
  {
    static constexpr const char* kKinds[] = {"open_file", "open_files", "save_file", "pick_folder"};
    Json asked = {{"kind", kKinds[static_cast<int>(request.kind)]}, {"title", request.title},
                  {"start_dir", request.start_dir}, {"default_name", request.default_name}};
    std::ofstream(std::string(script) + ".requests", std::ios::app) << asked.dump() << '\n';
  }
  std::ifstream in(script);
  std::string line;
  // With `used` at 2 the loop reads three lines and leaves the third in `line`.
  for (std::size_t i = 0; i <= used; ++i) {
    if (!std::getline(in, line)) return std::vector<std::string>{};  // script exhausted: cancel
  }
  ++used;
  auto answer = base::parse_json_within_depth(line);
  std::vector<std::string> paths;
  // A null, or another value that is no array, leaves the list empty, which means cancelled.
  if (answer.is_array()) {
    for (const auto& p : answer) {
      if (p.is_string()) paths.push_back(p.get<std::string>());
    }
  }
  return paths;
}

}  // namespace bq::platform
