#pragma once
// Every option line that applies to an alias, with the line, the block and the Include lines that
// brought it in: the resolver's reading (first value wins, Include read in place, an Include inside a
// block that does not apply read for nothing) kept whole, for every keyword, so that an editor can
// tell whether an edit changes what ssh would use and name the line that decides it. Files are read
// through a ConfigSource, so the texts an edit would leave can be read before anything is written.
// Nothing is ever run: a Match line that only a command (or a later pass) decides leaves the alias
// undecided instead.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection_backend/ssh_config/option_values.hpp"

namespace bq::connection_backend {

// Where config files are read from.
class ConfigSource {
public:
  virtual ~ConfigSource() = default;
  // The file's bytes; nullopt when there is no such file or it cannot be read.
  virtual std::optional<std::string> read(const std::filesystem::path& path) const = 0;
  // The files an Include pattern (include_word_pattern) matches, in glob(3) order.
  virtual std::vector<std::filesystem::path> glob(const std::string& pattern) const = 0;
};

// The files on disk, as the resolver reads them.
class DiskConfigSource final : public ConfigSource {
public:
  std::optional<std::string> read(const std::filesystem::path& path) const override;
  std::vector<std::filesystem::path> glob(const std::string& pattern) const override;
};

// One line that applies.
struct TracedOption {
  std::string keyword;             // ASCII-lowercased
  std::vector<std::string> words;  // the value's words, quotes removed
  std::string text;                // the line as written, trimmed
  ConfigLocation at;               // the file as read and the 1-based line
  std::string block;               // the Host or Match line above it as written; empty above the file's first
  std::size_t block_line = 0;      // that line's number
  std::vector<ConfigLocation> via; // the Include lines that led to the file, outermost first
};

struct ConfigTrace {
  std::vector<TracedOption> options;       // in reading order
  std::vector<ConfigLocation> blocks;      // the Host and Match lines that applied
  std::vector<std::string> files;          // every file read for the alias
  std::optional<std::string> undecided;    // why the reading cannot be told here, naming the line
};

// Reads each file and each Include pattern once, however many aliases are traced.
class ConfigTracer {
public:
  ConfigTracer(const ConfigSource& source, std::filesystem::path home, std::string os_user);
  ~ConfigTracer();
  ConfigTracer(const ConfigTracer&) = delete;
  ConfigTracer& operator=(const ConfigTracer&) = delete;

  ConfigTrace trace(std::string_view alias, const std::filesystem::path& config);
  // Every alias (a Host word without a pattern character or "!") of the files `config` reaches
  // through its Include lines, whether or not a block applies, each once, in reading order, with
  // its first Host line.
  struct NamedAlias {
    std::string name;
    ConfigLocation at;
  };
  std::vector<NamedAlias> aliases(const std::filesystem::path& config);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// The value ssh keeps for each keyword of a trace: the first line's words, or for the keywords that
// collect (IdentityFile, CertificateFile, the forwards, SendEnv, SetEnv) every line's. ProxyJump and
// ProxyCommand share one slot, as in ssh; ChallengeResponseAuthentication is KbdInteractiveAuthentication.
struct KeptValue {
  std::vector<std::vector<std::string>> values;
  std::vector<const TracedOption*> lines;  // the line of each value
};
std::map<std::string, KeptValue> kept_values(const ConfigTrace& trace);
// The slot a keyword fills (see kept_values), and whether its lines collect.
std::string option_slot(std::string_view keyword);
bool option_collects(std::string_view slot);

}  // namespace bq::connection_backend
