// The trace an editor compares, beside `ssh -G` on the same files: for Host and Match blocks (host,
// originalhost, user, localuser, negation, all), Include lines inside blocks that do and do not apply
// and the files they read, each traced alias keeps the values ssh prints; a Match that only a command
// decides leaves the alias undecided, never guessed, unless an earlier criterion already failed.
#include <gtest/gtest.h>

#include <map>

#include "connection_backend/ssh_config/api.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::connection_backend {
namespace {
using namespace std::string_literals;

// Runs the tracer and ssh on the same scratch files and compares the results as plain strings. A
// case's files go into a scratch home, then a tracer and an oracle, both given the same config
// path and the user ann, resolve each alias. kept_values reduces the trace to a map, and traced
// supplies ssh's default where that map has no entry. The second test checks only which alias
// names the tracer lists across included files.
struct Case {
  std::string_view name;
  std::map<std::string, std::string> files;  // below ~/.ssh
  std::vector<std::string> aliases;
  bool undecided = false;
};

// ssh's value when no line sets the keyword.
std::string traced(const std::map<std::string, KeptValue>& kept, const std::string& slot, const std::string& alias) {
  const auto it = kept.find(slot);
  if (it == kept.end()) {
    if (slot == "hostname") return alias;
    // Has to equal the user name given to the oracle and the tracer, because ssh falls back to the
    // local user when no User line applies.
    if (slot == "user") return "ann";
    if (slot == "port") return "22";
    return "0";
  }
  return it->second.values.front().front();
}

TEST(ConfigTrace, KeepsWhatSshResolves) {
  // ssh keeps the first value it obtains, so block order decides the result. In the first case a1
  // matches a* and keeps ua and 2201 although Host * follows; ab is shut out by !ab and gets star
  // and 2200, as zz does.
  const Case cases[] = {
      {"options before the first Host line, Host blocks and negation",
       {{"config", "ServerAliveInterval 60\nHost a* !ab\n  User ua\n  Port 2201\nHost *\n  User star\n  Port 2200\n"}},
       {"a1", "ab", "zz"}},
      {"Match host against the HostName set so far, originalhost against the alias",
       {{"config", "Host h1\n  HostName real.example\nMatch host real.example\n  User byhost\nMatch originalhost h*\n  Port 2222\n"
                   "Match host h2,!h3\n  ServerAliveInterval 7\n"}},
       {"h1", "h2", "h3"}},
      {"Match user and localuser, negated, and all",
       {{"config", "Host u1\n  User bob\nMatch user bob\n  Port 2001\nMatch !localuser ann\n  Port 2002\nMatch all\n  ServerAliveInterval 3\n"}},
       {"u1", "u2"}},
      {"Include inside a block that applies and one that does not",
       {{"config", "Host in1\n  Include ~/.ssh/in/config\nHost out1\n  Port 2300\nHost *\n  Include ~/.ssh/never/config\n"
                   "Host zz\n  Include ~/.ssh/never2/config\n"},
        {"in/config", "User fromin\nHost in1\n  Port 2100\n"},
        {"never/config", "ServerAliveInterval 11\n"},
        {"never2/config", "Host *\n  User neveruser\n"}},
       {"in1", "out1", "other"}},
      {"a wildcard Include and the files it reads in name order",
       {{"config", "Include ~/.ssh/parts/*.conf\nHost *\n  Port 2400\n"},
        {"parts/b.conf", "Host p1\n  User fromb\n"},
        {"parts/a.conf", "Host p1\n  User froma\n  ServerAliveInterval 8\n"}},
       {"p1"}},
      {"an exec after a failed criterion is never run",
       {{"config", "Match originalhost nomatch exec \"false\"\n  User never\nHost *\n  User star\n"}},
       {"x1"}},
      {"a NUL byte ends its line, in a Host line and in a value",
       {{"config", "Host n1\0 n2\n  User bob\0junk\n  Port 2201\0\n"s}},
       {"n1", "n2"}},
      {"an exec that only running it decides",
       {{"config", "Host *\n  Port 2500\nMatch exec \"true\"\n  User ran\n"}},
       {"x1"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case, so an Include cannot pick up a file left by an earlier one.
    const test::ScratchSshHome home;
    for (const auto& [path, text] : c.files) home.write(path, text);
    const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
    const DiskConfigSource disk;
    ConfigTracer tracer(disk, home.home(), "ann");
    for (const auto& alias : c.aliases) {
      SCOPED_TRACE(alias);
      const auto trace = tracer.trace(alias, home.ssh() / "config");
      EXPECT_EQ(trace.undecided.has_value(), c.undecided);
      // ssh -G would run the command to decide the Match, which the trace does not do, so there
      // are no common values to compare.
      if (c.undecided) continue;
      const auto kept = kept_values(trace);
      const auto g = oracle.run({"-G", alias});
      ASSERT_TRUE(g.ok()) << g.errors;
      for (const std::string slot : {"hostname", "user", "port", "serveraliveinterval"}) {
        EXPECT_EQ(traced(kept, slot, alias), g.value(slot)) << slot;
      }
    }
  }
}

TEST(ConfigTrace, NamesEveryAliasOfTheFilesReached) {
  const test::ScratchSshHome home;
  home.write("config", "Include ~/.ssh/f/config\nHost a b*\nHost !c d\n  Include ~/.ssh/g/config\n");
  home.write("f/config", "Host f1 a\n");
  home.write("g/config", "Host g1\n");
  const DiskConfigSource disk;
  ConfigTracer tracer(disk, home.home(), "ann");
  std::vector<std::string> names;
  for (const auto& named : tracer.aliases(home.ssh() / "config")) names.push_back(named.name);
  // Names come in reading order with each Include expanded in place: f1 and a, then d, then g1.
  // The second a is a repeat, b* is a pattern and !c a negation, so none of them adds a name.
  EXPECT_EQ(names, (std::vector<std::string>{"f1", "a", "d", "g1"}));
}

}  // namespace
}  // namespace bq::connection_backend
