// The rows a decoded table must show: each at its offset and length, under
// its name, with its value.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "decode.h"

namespace norvane::decode::test {

struct Expected {
  uint32_t offset;
  uint32_t length;
  const char* field;
  const char* value;
};

// Every expected row is one of d's (a field's, not a bit's) with its value.
inline void ExpectRows(const Decoded& d, const std::vector<Expected>& expected) {
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.field);
    const auto it = std::find_if(d.rows.begin(), d.rows.end(), [&](const Row& r) {
      return r.offset == e.offset && r.length == e.length && r.field == e.field && r.first_bit < 0;
    });
    ASSERT_NE(it, d.rows.end()) << RowsText(d.rows, true);
    EXPECT_EQ(it->value, e.value);
  }
}

}  // namespace norvane::decode::test
