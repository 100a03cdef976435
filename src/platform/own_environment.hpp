#pragma once
// Variables this process sets in its own environment for the libraries it loads (WebKit reads its
// switches there). The programs it starts (shells, ssh) get the environment the user gave it, without
// them: a user's shell must not carry the window's drawing choices on to what it runs.
#include <string>
#include <string_view>

namespace bq::platform {

// Sets `name` for this process unless the user already set it (their choice stands, and then also
// reaches the programs started). Only while no other thread runs: the environment has no lock.
void set_own_environment(const char* name, const char* value);

// Whether `name` is one that set_own_environment set.
bool is_own_environment(std::string_view name);

}  // namespace bq::platform
