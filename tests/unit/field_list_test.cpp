#include "tables/field_list.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ankieta {
namespace {

using Views = std::vector<std::string_view>;

TEST(FieldListTest, SplitsALineAtEveryTab) {
  static const struct {
    const char* line;
    Views fields;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"\t", {"", ""}},
      {"1\t P.1 \t\tx", {"1", " P.1 ", "", "x"}},
      {"\t\tend", {"", "", "end"}},
  };
  for (const auto& c : cases) {
    const std::string line = c.line;
    FieldList fields;
    fields.AssignSplit(line, 2);
    EXPECT_EQ(c.fields, fields.ToVector()) << c.line;
  }
}

// However a field is kept (as a place in the row's line, as the address of
// a lasting view, or as a view of its own), it reads back as its text, also
// after the list has been widened, copied or moved.
TEST(FieldListTest, EveryWayOfKeepingAFieldReadsBack) {
  const std::string before = "text before the line";
  const std::string line = "1\tP.1\tx";
  const std::string after(100, 'z');
  const std::string_view kept = "2024-01-01";
  FieldList fields;
  fields.AssignSplit(line, 3);
  fields.resize(6);
  fields.Set(0, std::string_view(line).substr(2, 3));  // in the line
  fields.Set(1, before);                               // before the line
  fields.SetKept(3, kept);
  fields.Set(4, after);
  fields.Set(5, std::string_view(before).substr(5, 6));
  fields.Set(5, std::string_view(before).substr(0, 4));  // its place reused
  const Views expected = {"P.1", before, "x", kept, after, "text"};
  EXPECT_EQ(expected, fields.ToVector());

  FieldList copy = fields;
  fields.Set(1, "changed");
  fields.Set(3, "");
  EXPECT_EQ(expected, copy.ToVector());
  copy.resize(8);
  EXPECT_EQ("", copy[7]);
  EXPECT_EQ(after, copy[4]);
  FieldList moved = std::move(copy);
  EXPECT_EQ(kept, moved[3]);
  EXPECT_EQ(8u, moved.size());
  moved = fields;
  EXPECT_EQ("changed", moved[1]);
  EXPECT_EQ("", moved[3]);
  moved.resize(2);
  EXPECT_EQ((Views{"P.1", "changed"}), moved.ToVector());
}

TEST(FieldListTest, BuiltFromViews) {
  const FieldList fields = {"a", "", "Łódź"};
  EXPECT_EQ((Views{"a", "", "Łódź"}), fields.ToVector());
  EXPECT_TRUE(FieldList().empty());
  EXPECT_TRUE(FieldList(Views{}).empty());
}

}  // namespace
}  // namespace ankieta
