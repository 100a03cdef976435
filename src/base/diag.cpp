#include "base/diag.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace bq::base {

void diag(std::string_view op, std::string_view text) {
  std::string line;
  line.reserve(op.size() + text.size() + 4);
  line += '[';
  line += op;
  line += "] ";
  line += text;
  line += '\n';
  // One write per line keeps lines from different threads whole.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace bq::base
