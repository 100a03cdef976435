/*
 * Ties the members of the answer records to their field names for the JSON layer. Each record_spec
 * overload returns a static RecordSpec made of the type's name as text and a list of fields, each
 * a member pointer with its name. The pointer parameter is never read and only selects the
 * overload by type, so a null pointer of the right type is enough. A spec is built on the first
 * call and lives until the program ends, so the reference may be kept.
 */
#include "ssh_hosts/output_records.hpp"

namespace bq::ssh_hosts {

using json::field;
using json::RecordSpec;

const RecordSpec<SshHost>& record_spec(const SshHost*) {
  using P = SshHost;
  // Renaming a member breaks the build here, but the quoted name does not follow it: that is a
  // separate literal that stays as written.
  static const RecordSpec<P> spec{"struct SshHost",
                                  {field<&P::name>("name"), field<&P::display_name>("display_name"),
                                   field<&P::host>("host"), field<&P::user>("user"), field<&P::group>("group"),
                                   field<&P::source_file>("source_file"), field<&P::raw_block>("raw_block"),
                                   field<&P::linked_aliases>("linked_aliases"), field<&P::position>("position")}};
  return spec;
}

const RecordSpec<SshTreeNote>& record_spec(const SshTreeNote*) {
  using P = SshTreeNote;
  static const RecordSpec<P> spec{"struct SshTreeNote",
                                  {field<&P::file>("file"), field<&P::line>("line"), field<&P::message>("message")}};
  return spec;
}

const RecordSpec<ProxyJumpHost>& record_spec(const ProxyJumpHost*) {
  using P = ProxyJumpHost;
  static const RecordSpec<P> spec{"struct ProxyJumpHost", {field<&P::name>("name"), field<&P::source_file>("source_file")}};
  return spec;
}

const RecordSpec<MovableKeyFile>& record_spec(const MovableKeyFile*) {
  using P = MovableKeyFile;
  // Source and destination alternate for the key, its public half and its certificate. Swapping
  // the two within a pair would still compile, since both have the same type.
  static const RecordSpec<P> spec{"struct MovableKeyFile",
                                  {field<&P::key_path>("key_path"), field<&P::dest_path>("dest_path"),
                                   field<&P::public_key_path>("public_key_path"),
                                   field<&P::public_dest_path>("public_dest_path"),
                                   field<&P::certificate_path>("certificate_path"),
                                   field<&P::certificate_dest_path>("certificate_dest_path"),
                                   field<&P::shared_hosts>("shared_hosts")}};
  return spec;
}

const RecordSpec<SshConfigRepairCandidate>& record_spec(const SshConfigRepairCandidate*) {
  using P = SshConfigRepairCandidate;
  static const RecordSpec<P> spec{"struct SshConfigRepairCandidate",
                                  {field<&P::id>("id"), field<&P::kind>("kind"), field<&P::config_path>("config_path"),
                                   field<&P::include_path>("include_path"),
                                   field<&P::repair_description>("repair_description")}};
  return spec;
}

const RecordSpec<SshHostDetails>& record_spec(const SshHostDetails*) {
  using P = SshHostDetails;
  // The struct starts port at 22, so a record whose port was never set carries 22 and not 0.
  static const RecordSpec<P> spec{"struct SshHostDetails",
                                  {field<&P::host>("host"), field<&P::user>("user"), field<&P::port>("port")}};
  return spec;
}

const RecordSpec<MissingRequirement>& record_spec(const MissingRequirement*) {
  static const RecordSpec<MissingRequirement> spec{"struct MissingRequirement", {field<&MissingRequirement::key>("key")}};
  return spec;
}

const RecordSpec<StartupRequirements>& record_spec(const StartupRequirements*) {
  // The elements of this list are MissingRequirement records, which have their own spec in the
  // overload above.
  static const RecordSpec<StartupRequirements> spec{"struct StartupRequirements",
                                                    {field<&StartupRequirements::missing>("missing")}};
  return spec;
}

}  // namespace bq::ssh_hosts
