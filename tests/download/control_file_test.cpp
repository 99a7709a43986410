/*
 * Writes a control record with ReadControlFile's counterpart, WriteControlFile, and reads it back
 * unchanged, then checks that ReadControlFile returns nothing for content it cannot take as a
 * record.
 */
#include "download/detail/control_file.h"

#include <gtest/gtest.h>

#include "download_fixture.h"

namespace corvelle::detail {
namespace {

TEST(ControlFileTest, ReadsBackWhatWasWritten) {
  testing::TempFolder folder;
  ControlRecord record;
  record.name = "\xE4\xB8\xAD\xE6\x96\x87 \"quoted\" \xF0\x9F\x98\x80.bin";  // Chinese, quotes, an emoji
  // Sizes past 32 bits, with done ranges far into the file.
  record.listedSize = 5'000'000'000;
  record.md5 = "ABCDEF0123456789abcdef0123456789";
  record.size = 5'000'000'000;
  record.done.Add({0, 1 << 20});
  record.done.Add({4'000'000'000, 4'500'000'000});
  const auto path = folder.Path() / "x.part.json";
  ASSERT_TRUE(WriteControlFile(path, record));
  const auto read = ReadControlFile(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, record.name);
  EXPECT_EQ(read->listedSize, record.listedSize);
  EXPECT_EQ(read->md5, record.md5);
  EXPECT_EQ(read->size, record.size);
  EXPECT_EQ(read->done.Ranges(), record.done.Ranges());
  // The folder holds only the written file, with nothing left beside it.
  EXPECT_EQ(testing::FolderNames(folder.Path()), std::vector<std::string>{"x.part.json"});
}

TEST(ControlFileTest, RefusesWhatIsNotOurs) {
  testing::TempFolder folder;
  const auto path = folder.Path() / "x.part.json";
  // Empty text, non-JSON, missing fields, a range past size 10, a range ending before it starts,
  // and a lone number.
  for (const char* text : {"", "not json", "{\"name\":\"a\"}",
                           R"({"name":"a","listedSize":10,"md5":"","size":10,"done":[0,11]})",
                           R"({"name":"a","listedSize":10,"md5":"","size":10,"done":[5,2]})",
                           R"({"name":"a","listedSize":10,"md5":"","size":10,"done":[0]})"}) {
    testing::WriteWholeFile(path, text);
    EXPECT_FALSE(ReadControlFile(path)) << text;
  }
}

}  // namespace
}  // namespace corvelle::detail
