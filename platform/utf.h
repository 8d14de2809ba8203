#pragma once
// UTF-8 / UTF-16 codecs shared by StringUtils and the shell's text helpers.
// Code points above U+FFFF become surrogate pairs in UTF-16.

#include <string>
#include <string_view>

namespace qv::utf {

// Strict: false on any malformed sequence (out then holds what came before it).
bool decodeUtf8Strict(std::string_view in, std::u16string& out);
bool encodeUtf8Strict(std::u16string_view in, std::string& out);

// Lenient: every malformed sequence (a maximal ill-formed subpart) becomes U+FFFD, and
// an unpaired surrogate becomes U+FFFD; never fails.
std::u16string decodeUtf8Lenient(std::string_view in);
std::string encodeUtf8Lenient(std::u16string_view in);

}  // namespace qv::utf
