/*
 * Checks md5_hex on two inputs with known digests: no bytes, given as a null pointer, and a
 * 43-byte sentence.
 */
#include "md5.h"

#include <gtest/gtest.h>

TEST(Md5, KnownDigests) {
    EXPECT_EQ(md5_hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(md5_hex(reinterpret_cast<const std::uint8_t *>(fox.data()), fox.size()),
              "9e107d9d372bb6826bd81d3542a419d6");
}
