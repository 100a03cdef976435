#pragma once
// What a file written over is, for the tests that check it stays the file it was: a link's text,
// then the file it names with its content, mode, owner, ACL and one extended attribute.
#include <filesystem>
#include <string>

namespace bq::test {

// Gives `p` the ACL `setfacl -m u:12345:---` gives a 0644 file, and the xattr `user.keep=yes`
// (gtest failures when the filesystem takes neither).
void add_acl_and_xattr(const std::filesystem::path& p);

// "link to T; " for a link, then "\"content\" MODE UID:GID acl HEX keep HEX" of the file it names
// (or "nothing").
std::string written_state(const std::filesystem::path& p);

// `state` with its content `from` replaced by `to`.
std::string with_content(std::string state, const std::string& from, const std::string& to);

}  // namespace bq::test
