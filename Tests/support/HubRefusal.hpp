#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "support/TestHttpClient.hpp"

namespace dovel::test {

// A refusal that says why: `status`, and one line of plain text that holds
// `why`.
inline void expectRefusal(const std::optional<TestResponse>& response, int status, std::string_view why) {
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, status);
  EXPECT_EQ(response->header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_NE(response->body.find(why), std::string::npos) << response->body;
  EXPECT_EQ(response->body.find('\n'), response->body.size() - 1) << response->body;
}

}  // namespace dovel::test
