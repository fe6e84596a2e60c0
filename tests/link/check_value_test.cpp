#include "link/check_value.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/link_test_support.h"

namespace {

TEST(CheckValue, KnownValues) {
  const struct {
    std::string text;
    uint16_t crc;
  } cases[] = {
      {"123456789", 0x906E},  // the published CRC-16/X.25 check
      {"abc", 0x9E25},
      {"\xC4\xE0", 0x4583},   // "Да"
      {"A", 0x50F9},          // one byte is taken with a zero byte after it
      {std::string("A\0", 2), 0x50F9},
      {std::string("\0\0", 2), 0x0F47},
  };
  for (const auto& c : cases) EXPECT_EQ(linktest::Crc(c.text), c.crc) << c.text;
}

// Short texts are padded with zeros, never with whatever follows them in
// memory: the byte after a one-byte text and the buffer of an empty one are
// not read (AddressSanitizer watches the exact-size allocation).
TEST(CheckValue, ShortTextsReadNothingPastTheirLength) {
  auto one = std::make_unique<unsigned char[]>(1);
  one[0] = 'A';
  EXPECT_EQ(Crc16X25(one.get(), 1), 0x50F9);
  EXPECT_EQ(Crc16X25(nullptr, 0), 0x0F47);
  const unsigned char junk[2] = {0x55, 0xAA};
  EXPECT_EQ(Crc16X25(junk, 0), 0x0F47);
}

}  // namespace
