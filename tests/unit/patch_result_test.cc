/*
 * Pins the message text of the result codes, the values a new ModulePatcher starts with and the
 * way it stores a password. The numeric code is the index into the expected messages, so their
 * order matters.
 */
#include "zop/patch_result.h"

#include <gtest/gtest.h>

#include "zop/module_patcher.h"

namespace {

TEST(PatchResult, Messages) {
  const char* const expected[] = {
      "OK!",
      "Out of memory !",
      "Can't open ZOP file !",
      "Invalid ZOP file !",
      "ZOP file version mismatch !",
      "",
      "Incorrect OLD file !",
      "Can't open OLD file !",
      "Can't create NEW file !",
      "General failure: NEW file corrupted !",
      "OLD and NEW can't be the same file !",
      "NEW file was already patched!",
      "Wrong password!",
  };
  // The free function and a patcher holding the same code must agree; code 5 has an empty message.
  for (uint16_t code = 0; code <= 12; ++code) {
    EXPECT_STREQ(zop::patch_result_message(code), expected[code]) << code;
    zop::ModulePatcher patcher;
    patcher.result = code;
    EXPECT_STREQ(patcher.result_message(), expected[code]);
  }
  // The first code past the table gives an empty string.
  EXPECT_STREQ(zop::patch_result_message(13), "");
}

TEST(ModulePatcher, Construction) {
  zop::ModulePatcher p;
  EXPECT_EQ(p.output_buffer, nullptr);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.ticks, 10u);
  EXPECT_EQ(p.module_offset, 0u);
  EXPECT_EQ(p.announce, 0);
  EXPECT_STREQ(p.password, "");
}

TEST(ModulePatcher, PasswordKeepsAtMost127Characters) {
  zop::ModulePatcher p;
  const std::string long_password(200, 'p');
  p.set_password(long_password.c_str());
  EXPECT_EQ(std::string(p.password), std::string(127, 'p'));
  // An empty password must replace the 127 characters stored just before.
  p.set_password("");
  EXPECT_STREQ(p.password, "");
}

}  // namespace
