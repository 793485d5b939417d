#pragma once
// UTF-16 text as Win32 hands it out and takes it: conversion from and to UTF-8 and
// cutting to a fixed buffer. Platform-neutral so the rules are tested once.

#include <cstddef>
#include <string>
#include <string_view>

namespace vessamo {

// Invalid UTF-8 becomes U+FFFD, one per maximal invalid subsequence.
std::u16string utf16_from_utf8(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string utf8_from_utf16(std::u16string_view utf16);

// At most `max_units` code units, never ending inside a surrogate pair.
std::u16string_view truncate_utf16(std::u16string_view text, std::size_t max_units);

}  // namespace vessamo
