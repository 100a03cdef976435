#pragma once
// What the file panes use of the transfer area: the argument groups of a command that reaches a pane's
// files, and the shared states such a command needs.
#include <initializer_list>
#include <string_view>
#include <vector>

#include "lib/command_table.hpp"

namespace bq::transfer {

// Where a file command goes: {paneId, paneType, shellType, <own arguments>, host}.
inline std::vector<lib::ArgSpec> routed_args(std::initializer_list<lib::ArgSpec> own) {
  using A = lib::ArgType;
  std::vector<lib::ArgSpec> args = {{"paneId", A::U32OrNull}, {"paneType", A::Text}, {"shellType", A::Text}};
  args.insert(args.end(), own);
  args.push_back({"host", A::TextOrNull});
  return args;
}

// A conflict check before a copy names its paths first: {paneId, <own arguments>, paneType, shellType, host}.
inline std::vector<lib::ArgSpec> check_args(std::initializer_list<lib::ArgSpec> own) {
  using A = lib::ArgType;
  std::vector<lib::ArgSpec> args = {{"paneId", A::U32OrNull}};
  args.insert(args.end(), own);
  args.insert(args.end(), {{"paneType", A::Text}, {"shellType", A::Text}, {"host", A::TextOrNull}});
  return args;
}

// The shared states of a command that may open a remote connection.
inline const std::vector<std::string_view> kRemoteStates = {"app", "settingsState", "builtinSftp", "promptBroker"};

}  // namespace bq::transfer
