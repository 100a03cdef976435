#pragma once
// Whether an edit's error is the refusal of the check that compares what ssh resolves before and
// after the edit: every such sentence starts the same way, in either language.
#include <string_view>

#include "base/messages.hpp"

namespace bq::test {

inline bool is_resolution_refusal(std::string_view error) {
  for (const auto language : {base::Language::English, base::Language::Japanese}) {
    const auto form = base::message_template(base::Msg::EditDropsHost, language);
    const auto lead = form.substr(0, form.find(':') + 1);
    if (error.starts_with(lead)) return true;
  }
  return false;
}

}  // namespace bq::test
