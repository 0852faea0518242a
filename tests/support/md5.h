// MD5 digests, as hex text, for comparing decoded frames with the digests
// that come with the sample flics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string md5_hex(const std::uint8_t *data, std::size_t size);
