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
      {"a\tb\tc\td\te\tf\tg\th\ti",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
  };
  // With room for fewer fields than the line has, or more, in cells of its
  // own or an arena's: a line with more fields grows the list as it goes.
  TextArena arena;
  for (const auto& c : cases) {
    for (std::size_t room : {0u, 1u, 2u, 12u}) {
      for (TextArena* cells_from : {static_cast<TextArena*>(nullptr), &arena}) {
        const std::string line = c.line;
        FieldList fields;
        fields.AssignSplit(line, room, cells_from);
        EXPECT_EQ(c.fields, fields.ToVector()) << c.line << ", room " << room;
        if (!c.fields.empty()) {
          EXPECT_GE(fields.capacity(), std::max(room, c.fields.size()))
              << c.line << ", room " << room;
        }
      }
    }
  }
}

// However a field is kept (as a place in the row's line, as a kept text,
// or as a view of its own), it reads back as its text, also after the list
// has been widened, copied or moved.
TEST(FieldListTest, EveryWayOfKeepingAFieldReadsBack) {
  const std::string before = "text before the line";
  const std::string line = "1\tP.1\tx";
  const std::string after(100, 'z');
  TextArena arena;
  KeptTexts kept_texts(arena);
  const KeptText kept_text = kept_texts.Keep("2024-01-01");
  const std::string_view kept = kept_text.text();
  FieldList fields;
  fields.AssignSplit(line, 3);
  fields.resize(6);
  fields.Set(0, std::string_view(line).substr(2, 3));  // in the line
  fields.Set(1, before);                               // before the line
  fields.SetKept(3, kept_text);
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

// Rows read from a file keep their cells in the arena's room; widening,
// copying, moving and splitting again must neither lose fields nor free
// that room (the sanitizer runs catch a wrong free).
TEST(FieldListTest, CellsKeptInAnArena) {
  TextArena arena;
  const std::string line = "1\tP.1\tx";
  const std::string other = "a\tb\tc\td\te";
  FieldList fields;
  fields.AssignSplit(line, 4, &arena);
  EXPECT_EQ((Views{"1", "P.1", "x"}), fields.ToVector());
  FieldList copy = fields;
  fields.resize(9);  // past the room given: the list takes cells of its own
  fields.Set(8, "end");
  EXPECT_EQ((Views{"1", "P.1", "x", "", "", "", "", "", "end"}),
            fields.ToVector());
  EXPECT_EQ((Views{"1", "P.1", "x"}), copy.ToVector());
  FieldList moved = std::move(copy);
  moved.AssignSplit(other, 2, &arena);  // more fields than its room
  EXPECT_EQ((Views{"a", "b", "c", "d", "e"}), moved.ToVector());
  fields.AssignSplit(line, 2, &arena);  // within the room it has
  EXPECT_EQ((Views{"1", "P.1", "x"}), fields.ToVector());
  std::vector<FieldList> rows(300);
  for (FieldList& row : rows) row.AssignSplit(other, 20000, &arena);
  EXPECT_EQ(other, std::string(rows.back()[0]) + "\t" +
                       std::string(rows.back()[1]) + "\tc\td\te");
}

TEST(FieldListTest, BuiltFromViews) {
  const FieldList fields = {"a", "", "Łódź"};
  EXPECT_EQ((Views{"a", "", "Łódź"}), fields.ToVector());
  EXPECT_TRUE(FieldList().empty());
  EXPECT_TRUE(FieldList(Views{}).empty());
}

}  // namespace
}  // namespace ankieta
