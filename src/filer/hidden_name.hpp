#pragma once
// The names a paste gives an entry on its way into a folder, or an old entry on its way out.
#include <string>
#include <string_view>

namespace bq::filer {

// ".brisquel-<what>-" and 16 random hex digits: new on every call, hidden, and never the name of an
// entry the user keeps beside it.
std::string fresh_hidden_name(std::string_view what);

}  // namespace bq::filer
