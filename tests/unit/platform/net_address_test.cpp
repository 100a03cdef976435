/*
 * Builds fake interface folders, each with a type and an address file, and checks which address is
 * chosen and how finding none differs from failing to look.
 */
#include "platform/net_address.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/test_env.hpp"

namespace bq::platform {
namespace {

void add_interface(const std::filesystem::path& root, const std::string& name, const std::string& type,
                   const std::string& address) {
  std::filesystem::create_directories(root / name);
  std::ofstream(root / name / "type") << type << "\n";
  std::ofstream(root / name / "address") << address << "\n";
}

TEST(NetAddress, FirstEthernetInterfaceByName) {
  test::TempDir root;
  add_interface(root.path(), "lo", "772", "00:00:00:00:00:00");
  add_interface(root.path(), "wlan0", "1", "aa:aa:aa:aa:aa:aa");
  add_interface(root.path(), "eth1", "1", "02:00:00:00:00:02");
  add_interface(root.path(), "dummy", "1", "00:00:00:00:00:00");
  add_interface(root.path(), "ipip", "768", "0.0.0.0");
  // Among the type 1 entries dummy sorts first but its address is all zeros, so eth1 wins; wlan0
  // was created earlier but sorts later.
  auto a = first_ethernet_address(root.path());
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, "02:00:00:00:00:02");
}

TEST(NetAddress, NoneAndUnreadable) {
  test::TempDir root;
  add_interface(root.path(), "lo", "772", "00:00:00:00:00:00");
  auto none = first_ethernet_address(root.path());
  // The outer value means the folder was read, the inner nullopt that nothing in it qualified.
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_FALSE(first_ethernet_address(root.path() / "missing").has_value());
}

}  // namespace
}  // namespace bq::platform
