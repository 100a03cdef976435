#include "credentials/commands.hpp"

#include "lib/record_args.hpp"

namespace bq::credentials {

// Rows without a body answer "not available yet: <name>" after their arguments are read; the page
// shows that text where it shows any failure of these calls.
void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode, lib::object_reader;
  t.add({"get_password_entries", Mode::Sync, {}, {}});
  t.add({"delete_password_entry", Mode::Sync, {{"input", A::Record, object_reader()}}, {}});
  t.add({"get_saved_password_prompts", Mode::Sync, {{"input", A::Record, object_reader()}}, {}});
  t.add({"inject_saved_password", Mode::Sync, {{"input", A::Record, object_reader()}}, {}});
  t.add({"is_password_duplicate", Mode::Sync, {{"input", A::Record, object_reader()}}, {}});
  t.add({"save_password", Mode::Sync, {{"input", A::Record, object_reader()}}, {}});

  t.add({"list_ssh_agent_keys", Mode::Sync, {}, {}});
  t.add({"add_ssh_agent_key", Mode::Sync, {{"keyPath", A::Text}}, {}});
  t.add({"remove_ssh_agent_key", Mode::Sync, {{"keyPath", A::Text}}, {}});
}

}  // namespace bq::credentials
