#pragma once
// One entry of the session tree's new order: a host of the file or one of its sub-folders. Its JSON
// form is tagged: {"type":"host","name":...} or {"type":"folder","source_file":...}, or the array form
// ["host", name].
#include <string>
#include <variant>

#include "json/record.hpp"

namespace bq::ssh_hosts {

struct SessionOrderHost {
  std::string name;
  bool operator==(const SessionOrderHost&) const = default;
};
const json::RecordSpec<SessionOrderHost>& record_spec(const SessionOrderHost*);

struct SessionOrderFolder {
  std::string source_file;
  bool operator==(const SessionOrderFolder&) const = default;
};
const json::RecordSpec<SessionOrderFolder>& record_spec(const SessionOrderFolder*);

struct SessionOrderItem {
  std::variant<SessionOrderHost, SessionOrderFolder> item;
  bool operator==(const SessionOrderItem&) const = default;
};

bool json_read(json::Reader& r, const json::Node& n, SessionOrderItem& out);
void json_write(json::Writer& w, const SessionOrderItem& v);

}  // namespace bq::ssh_hosts
