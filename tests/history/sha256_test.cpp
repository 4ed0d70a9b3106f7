/*
 * Checks the digest code by three routes that must agree: published examples, one message fed in
 * pieces, and a file read from disk. The one-call Sha256Hex is held to the examples first and then
 * serves as the reference for the other two.
 */
#include "history/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace kma {
namespace {

std::string Digest(const std::string& text) {
  return history::Sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Sha256, TheStandardsExamples) {
  struct Case {
    std::string message;
    const char* digest;
  };
  for (const Case& c : {
           Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
           Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
           // 56 bytes: the length no longer fits the first block's padding.
           Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
           Case{std::string(1'000'000, 'a'),
                "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
       }) {
    EXPECT_EQ(Digest(c.message), c.digest) << c.message.size() << " bytes";
  }
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::vector<std::uint8_t> bytes(1000);
  // With an odd factor the bytes repeat only after 256 positions, so neighbouring 64-byte blocks
  // differ.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::string whole = history::Sha256Hex(bytes.data(), bytes.size());
  // Sizes around the 64-byte block and the 55-byte limit up to which message and padding share one
  // block. 999 leaves a last piece of one byte.
  for (std::size_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
    history::Sha256 sha;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      sha.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    const auto digest = sha.Finish();
    std::string hex;
    // Finish gives raw bytes, so they are spelled out high half first: 0xBA becomes "ba".
    for (std::uint8_t b : digest) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    EXPECT_EQ(hex, whole) << "pieces of " << piece;
  }
}

TEST(Sha256, AFileIsReadWholeAndAMissingOneGivesNothing) {
  test::TempFolder folder;
  // Larger than one read, and not a multiple of it.
  std::vector<std::uint8_t> bytes(200'001);
  // Mixing in the higher index bits makes neighbouring 256-byte runs differ.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
  const std::string path = folder.Write("image.uit", bytes);
  const auto digest = history::DigestFile(path);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->size, 200'001);
  EXPECT_EQ(digest->sha256, history::Sha256Hex(bytes.data(), bytes.size()));
  EXPECT_FALSE(history::DigestFile((folder.Path() / "missing.uit").string()));
  EXPECT_FALSE(history::DigestFile(folder.Path().string())) << "a folder is no file";
}

}  // namespace
}  // namespace kma
