/*
 * Describes a file in one string, so that a test can compare its state before and after it is
 * written over. `add_acl_and_xattr` plants the attributes that a replaced file would lose,
 * `written_state` takes the description, and `with_content` turns the earlier description into the
 * expected one.
 */
#include "support/written_state.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace bq::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAcl = "system.posix_acl_access";
constexpr const char* kKeep = "user.keep";

// The kernel's own form of that ACL.
std::string shut_out_acl() {
  std::string out;
  // Appends the lowest byte first, whatever the host's byte order: `put(12345, 4)` gives 39 30 00
  // 00. The whole value is 4 + 5 * 8 = 44 bytes.
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put(2, 4);  // the format's version
  const struct {
    std::uint16_t tag, perm;
    std::uint32_t id;
  } entries[] = {{0x01, 6, ~0u}, {0x02, 0, 12345}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}};
  for (const auto& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return out;
}

std::string xattr_of(const fs::path& p, const char* name) {
  std::string value(4096, '\0');
  const ssize_t n = ::getxattr(p.c_str(), name, value.data(), value.size());
  // Every failure reads "(none)", including a value longer than the 4096-byte buffer.
  if (n < 0) return "(none)";
  value.resize(static_cast<std::size_t>(n));
  std::string hex;
  // The unsigned type keeps bytes above 0x7f from turning negative; "yes" comes out as 796573.
  for (const unsigned char c : value) hex += fmt::format("{:02x}", c);
  return hex;
}

}  // namespace

void add_acl_and_xattr(const fs::path& p) {
  const auto acl = shut_out_acl();
  ASSERT_EQ(::setxattr(p.c_str(), kAcl, acl.data(), acl.size(), 0), 0) << "ACLs on " << p << ": " << errno;
  ASSERT_EQ(::setxattr(p.c_str(), kKeep, "yes", 3, 0), 0) << "user xattrs on " << p << ": " << errno;
}

std::string written_state(const fs::path& p) {
  std::string out;
  fs::path real = p;
  if (fs::is_symlink(p)) {
    out = "link to " + fs::read_symlink(p).string() + "; ";
    // A relative target counts from the link's folder; an absolute one replaces the parent path in
    // this join. Only one link is resolved.
    real = p.parent_path() / fs::read_symlink(p);
  }
  struct stat st {};
  if (::lstat(real.c_str(), &st) != 0) return out + "nothing";
  std::ifstream in(real, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), {}};
  return out + fmt::format("\"{}\" {:04o} {}:{} acl {} keep {}", content, st.st_mode & 07777, st.st_uid, st.st_gid,
                           xattr_of(real, kAcl), xattr_of(real, kKeep));
}

std::string with_content(std::string state, const std::string& from, const std::string& to) {
  // The quotes make `from` match the whole content, and `at + 1` leaves the opening one in place.
  const auto at = state.find("\"" + from + "\"");
  EXPECT_NE(at, std::string::npos) << state;
  if (at != std::string::npos) state.replace(at + 1, from.size(), to);
  return state;
}

}  // namespace bq::test
