#include "credentials/records.hpp"

namespace bq::credentials {

using json::field;
using json::RecordSpec;

const RecordSpec<PasswordTargetInput>& record_spec(const PasswordTargetInput*) {
  using P = PasswordTargetInput;
  static const RecordSpec<P> spec{"struct PasswordTargetInput",
                                  {field<&P::host>("host"), field<&P::user>("user"), field<&P::port>("port")}};
  return spec;
}

const RecordSpec<PasswordInput>& record_spec(const PasswordInput*) {
  using P = PasswordInput;
  static const RecordSpec<P> spec{"struct PasswordInput",
                                  {field<&P::host>("host"), field<&P::user>("user"), field<&P::port>("port"),
                                   field<&P::password>("password"), field<&P::prompt>("prompt")}};
  return spec;
}

const RecordSpec<InjectPasswordInput>& record_spec(const InjectPasswordInput*) {
  using P = InjectPasswordInput;
  static const RecordSpec<P> spec{"struct InjectPasswordInput",
                                  {field<&P::pane_id>("pane_id"), field<&P::host>("host"), field<&P::user>("user"),
                                   field<&P::port>("port"), field<&P::index>("index")}};
  return spec;
}

const RecordSpec<SavedPasswordEntry>& record_spec(const SavedPasswordEntry*) {
  using P = SavedPasswordEntry;
  static const RecordSpec<P> spec{"struct SavedPasswordEntry",
                                  {field<&P::host>("host"), field<&P::user>("user"), field<&P::port>("port"),
                                   field<&P::count>("count")}};
  return spec;
}

const RecordSpec<AgentKey>& record_spec(const AgentKey*) {
  using P = AgentKey;
  static const RecordSpec<P> spec{"struct AgentKey",
                                  {field<&P::display>("display"), field<&P::key_path>("key_path"),
                                   field<&P::config_key_path>("config_key_path"), field<&P::config_hosts>("config_hosts"),
                                   field<&P::fingerprint>("fingerprint"), field<&P::key_type>("key_type"),
                                   field<&P::is_added>("is_added"), field<&P::is_known>("is_known")}};
  return spec;
}

}  // namespace bq::credentials
