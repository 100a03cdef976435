#pragma once
// Remote files opened for local editing, by temporary path.
namespace bq::filer {
struct OpenFileWatcher {};
}  // namespace bq::filer
