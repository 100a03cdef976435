/*
 * Ties each member of the file pane records to its JSON key. The record_spec overloads are told
 * apart by the type of their pointer parameter, which is unnamed and not read, so a null pointer
 * of the right type will do. Each spec is a function-local static, built once on the first call,
 * and the returned reference stays valid until the program ends.
 */
#include "filer/records.hpp"

namespace bq::filer {

using json::field;
using json::RecordSpec;

const RecordSpec<FileEntry>& record_spec(const FileEntry*) {
  using P = FileEntry;
  static const RecordSpec<P> spec{"struct FileEntry",
                                  {field<&P::name>("name"), field<&P::is_dir>("is_dir"),
                                   field<&P::is_symlink>("is_symlink"), field<&P::size>("size"),
                                   field<&P::created>("created"), field<&P::modified>("modified"),
                                   field<&P::owner>("owner"), field<&P::group>("group"),
                                   field<&P::attributes>("attributes")}};
  return spec;
}

const RecordSpec<DirListing>& record_spec(const DirListing*) {
  using P = DirListing;
  // The entries are FileEntry records with a spec of their own, so a listing's keys are spread
  // over both specs.
  static const RecordSpec<P> spec{"struct DirListing",
                                  {field<&P::path>("path"), field<&P::entries>("entries"), field<&P::error>("error")}};
  return spec;
}

const RecordSpec<FileChangedPayload>& record_spec(const FileChangedPayload*) {
  using P = FileChangedPayload;
  static const RecordSpec<P> spec{"struct FileChangedPayload",
                                  {field<&P::temp_path>("temp_path"), field<&P::remote_path>("remote_path"),
                                   field<&P::pane_id>("pane_id"), field<&P::pane_type>("pane_type"),
                                   field<&P::shell_type>("shell_type"), field<&P::host>("host")}};
  return spec;
}

}  // namespace bq::filer
