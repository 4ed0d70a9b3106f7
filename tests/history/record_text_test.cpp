/*
 * Checks how record text is made storable and printable, and that a record's id is validated.
 * ValidText and OriginalBytes must undo each other, while TerminalText is only checked one way.
 */
#include "history/record_text.h"

#include <gtest/gtest.h>

#include "tests/history/sample_records.h"

namespace kma {
namespace {

struct TextCase {
  std::string bytes;
  std::string stored;
};

// A backslash stays as it is unless it would read as an escape. The text a\x41b is stored as
// a\x5Cx41b; left alone, it would come back as aAb.
TEST(RecordText, BytesThatAreNotUtf8BecomeEscapesThatGiveThemBack) {
  const TextCase cases[] = {
      {"menu.uit", "menu.uit"},
      {"字库.hzk", "字库.hzk"},
      {"C:\\images\\menu.uit", "C:\\images\\menu.uit"},
      {"\xD6\xD0\xCE\xC4.uit", "\\xD6\\xD0\\xCE\\xC4.uit"},  // 中文 in GBK
      {"a\\x41b", "a\\x5Cx41b"},                             // reads as an escape: escaped
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\xC0\xAF", "\\xC0\\xAF"},                    // an overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"cut \xE5\xAD", "cut \\xE5\\xAD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(history::ValidText(c.bytes), c.stored) << c.stored;
    EXPECT_EQ(history::OriginalBytes(history::ValidText(c.bytes)), c.bytes) << c.stored;
  }
}

// Here valid UTF-8 can be escaped as well: U+009B (C2 9B) is a control character, while U+00A0,
// just past that range, stays.
TEST(RecordText, ATerminalIsShownControlCharactersAsEscapes) {
  const TextCase cases[] = {
      {"状态：已完成", "状态：已完成"},
      {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"\x1B[2J\x1B[H", "\\x1B[2J\\x1B[H"},
      {"line\nnext\r", "line\\x0Anext\\x0D"},
      {"del\x7F", "del\\x7F"},
      {"csi \xC2\x9B"
       "31m",
       "csi \\xC2\\x9B31m"},  // C1 CSI
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},
      {"gbk \xD7\xD6", "gbk \\xD7\\xD6"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(history::TerminalText(c.bytes), c.stored) << c.stored;
}

TEST(RecordText, ARecordAsRunsMakeItPassesTheCheck) {
  std::string error;
  EXPECT_TRUE(history::CheckRecord(test::SampleRecord(0), error)) << error;
  history::RunRecord record = test::SampleRecord(1);
  // Pending files are named after the id, so one with path separators must be refused.
  record.id = "../../etc/passwd";
  EXPECT_FALSE(history::CheckRecord(record, error));
}

}  // namespace
}  // namespace kma
