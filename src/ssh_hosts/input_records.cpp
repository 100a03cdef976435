/*
 * Describes, for each input record, which JSON keys fill which members and which of them may be
 * left out. Each record_spec overload builds one static table on its first call and returns a
 * reference to it, so the table outlives the call and later calls reuse it. The members marked
 * kOptional are std::optional in the struct, so a missing value stays distinct from an empty one.
 * A new member needs an entry here as well as in the struct, or it keeps its default.
 */
#include "ssh_hosts/input_records.hpp"

namespace bq::ssh_hosts {

using json::field;
using json::RecordSpec;
// Goes on a field entry whose key may be absent; entries without it use the default of field.
constexpr auto kOptional = json::Presence::Optional;

// The pointer has no name and is never read: its type alone selects the overload, so a null
// pointer of the record's type is enough. The other overloads work the same way.
const RecordSpec<SshHostWriteInput>& record_spec(const SshHostWriteInput*) {
  using P = SshHostWriteInput;
  // One record serves both adding and updating, so only raw_block is required; an add can leave
  // out the four original fields.
  static const RecordSpec<P> spec{"struct SshHostWriteInput",
                                  {field<&P::raw_block>("raw_block"), field<&P::source_file>("source_file", kOptional),
                                   field<&P::original_host_line>("original_host_line", kOptional),
                                   field<&P::original_source_file>("original_source_file", kOptional),
                                   field<&P::original_position>("original_position", kOptional),
                                   field<&P::original_raw_block>("original_raw_block", kOptional)}};
  return spec;
}

const RecordSpec<SshHostDeleteInput>& record_spec(const SshHostDeleteInput*) {
  using P = SshHostDeleteInput;
  // A name alone is accepted, so code that uses this record must cope without a file or a
  // position.
  static const RecordSpec<P> spec{"struct SshHostDeleteInput",
                                  {field<&P::name>("name"), field<&P::source_file>("source_file", kOptional),
                                   field<&P::position>("position", kOptional)}};
  return spec;
}

const RecordSpec<AddSessionFolderInput>& record_spec(const AddSessionFolderInput*) {
  using P = AddSessionFolderInput;
  static const RecordSpec<P> spec{"struct AddSessionFolderInput",
                                  {field<&P::parent_source_file>("parent_source_file", kOptional),
                                   field<&P::folder_name>("folder_name")}};
  return spec;
}

const RecordSpec<DeleteSessionFolderInput>& record_spec(const DeleteSessionFolderInput*) {
  using P = DeleteSessionFolderInput;
  // Neither key is required, so a record read without error may still name no folder.
  static const RecordSpec<P> spec{"struct DeleteSessionFolderInput",
                                  {field<&P::folder_source_file>("folder_source_file", kOptional),
                                   field<&P::parent_source_file>("parent_source_file", kOptional)}};
  return spec;
}

const RecordSpec<RenameSessionFolderInput>& record_spec(const RenameSessionFolderInput*) {
  using P = RenameSessionFolderInput;
  // Only the new name is required; the three paths can each be missing independently of the
  // others.
  static const RecordSpec<P> spec{"struct RenameSessionFolderInput",
                                  {field<&P::folder_source_file>("folder_source_file", kOptional),
                                   field<&P::parent_source_file>("parent_source_file", kOptional),
                                   field<&P::original_parent_source_file>("original_parent_source_file", kOptional),
                                   field<&P::new_name>("new_name")}};
  return spec;
}

const RecordSpec<ReorderSessionItemsInput>& record_spec(const ReorderSessionItemsInput*) {
  using P = ReorderSessionItemsInput;
  static const RecordSpec<P> spec{"struct ReorderSessionItemsInput",
                                  {field<&P::parent_source_file>("parent_source_file", kOptional),
                                   field<&P::items>("items")}};
  return spec;
}

const RecordSpec<GetSshHostDetailsInput>& record_spec(const GetSshHostDetailsInput*) {
  using P = GetSshHostDetailsInput;
  static const RecordSpec<P> spec{"struct GetSshHostDetailsInput", {field<&P::alias>("alias")}};
  return spec;
}

const RecordSpec<GetMovableKeyFilesInput>& record_spec(const GetMovableKeyFilesInput*) {
  using P = GetMovableKeyFilesInput;
  // get_movable_key_files hands both optional files to config_target and compares the folders of
  // the results, while raw_block supplies the key paths.
  static const RecordSpec<P> spec{"struct GetMovableKeyFilesInput",
                                  {field<&P::raw_block>("raw_block"),
                                   field<&P::from_source_file>("from_source_file", kOptional),
                                   field<&P::to_source_file>("to_source_file", kOptional)}};
  return spec;
}

const RecordSpec<KeyFileMoveConfirm>& record_spec(const KeyFileMoveConfirm*) {
  using P = KeyFileMoveConfirm;
  // move_it has to be given although the struct defaults it to false, so each key carries an
  // explicit choice. Entries with false are skipped by move_identity_files before their paths are
  // checked.
  static const RecordSpec<P> spec{"struct KeyFileMoveConfirm",
                                  {field<&P::key_path>("key_path"), field<&P::dest_path>("dest_path"),
                                   field<&P::move_it>("move_it")}};
  return spec;
}

const RecordSpec<MoveIdentityFilesInput>& record_spec(const MoveIdentityFilesInput*) {
  using P = MoveIdentityFilesInput;
  // confirms must be present but may be an empty list, in which case move_identity_files returns
  // raw_block as it came.
  static const RecordSpec<P> spec{"struct MoveIdentityFilesInput",
                                  {field<&P::raw_block>("raw_block"), field<&P::confirms>("confirms")}};
  return spec;
}

const RecordSpec<GenerateSshKeyInput>& record_spec(const GenerateSshKeyInput*) {
  using P = GenerateSshKeyInput;
  // Only key_bits may be absent. overwrite is required despite its default of false, so the caller
  // has to state whether an existing key may be replaced.
  static const RecordSpec<P> spec{"struct GenerateSshKeyInput",
                                  {field<&P::key_path>("key_path"), field<&P::key_type>("key_type"),
                                   field<&P::key_bits>("key_bits", kOptional), field<&P::comment>("comment"),
                                   field<&P::passphrase>("passphrase"), field<&P::overwrite>("overwrite")}};
  return spec;
}

const RecordSpec<PickSshKeyFileInput>& record_spec(const PickSshKeyFileInput*) {
  using P = PickSshKeyFileInput;
  // Without this key start_directory tries ~/.ssh; an empty string is a given value and does not
  // lead there.
  static const RecordSpec<P> spec{"struct PickSshKeyFileInput", {field<&P::initial_dir>("initial_dir", kOptional)}};
  return spec;
}

}  // namespace bq::ssh_hosts
