// The run's form of the reconciliation on many workers against the walk of
// the rules one approval at a time (ReconcileInOrder, which sweeps the
// register's lines at every matched approval): on random tables with many
// approvals per operat, keys that are one record's number and another's
// operat, operats the survey table lacks and lines naming surveyed
// operats, both must complete the same rows and leave the same lines.

#include "survey/reconciliation.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/group_in_order.h"
#include "base/workers.h"
#include "memory_env.h"
#include "survey/reconciliation_rules.h"
#include "survey/report_lines.h"
#include "tables/ksiega_table.h"

namespace ankieta {
namespace {

using testing::MemoryEnv;

// Columns of the generated survey table.
constexpr int kLp = 0, kOperat = 1, kB1_2 = 2, kB2_1 = 3, kB2_2 = 4, kB3_4 = 5,
              kDocument = 6, kAcceptance = 7, kApproval = 8;

struct Tables {
  // Texts every table refers to.
  std::vector<std::unique_ptr<std::string>> texts;
  ZasobRecords records;
  ZasobMap by_numer{records, ZasobMap::Key::kKerg};
  ZasobMap by_operat{records, ZasobMap::Key::kOperat};
  std::unique_ptr<UnusedLines> lines;
  std::vector<TKonturRec> approvals;
  std::vector<TKsiegaRow> rows;

  std::string_view Keep(std::string text) {
    texts.push_back(std::make_unique<std::string>(std::move(text)));
    return *texts.back();
  }
  ZasobIndexes indexes() const { return {records, by_numer, by_operat}; }
};

SurveyColumns Columns() {
  SurveyColumns columns;
  columns.lp = kLp;
  columns.operat = kOperat;
  columns.b1_2 = kB1_2;
  columns.b2_1 = kB2_1;
  columns.b2_2 = kB2_2;
  columns.b3_4 = kB3_4;
  columns.document = kDocument;
  columns.acceptance = kAcceptance;
  columns.approval = kApproval;
  return columns;
}

// The same random tables for the same seed.
void Generate(unsigned seed, const Collator& collator, Workers& workers,
              Tables& t) {
  std::mt19937 random(seed);
  auto below = [&](int n) { return static_cast<int>(random() % n); };
  auto operat = [&](int n) { return "GKN." + std::to_string(below(n)); };
  constexpr int kOperats = 700;  // survey rows cover some of them
  t.lines = std::make_unique<UnusedLines>(collator);
  for (int r = 0; r < 400; ++r) {
    const std::string kerg =
        below(10) == 0 ? operat(kOperats) : "K." + std::to_string(below(300));
    const std::string own = below(20) == 0 ? " " : operat(kOperats);
    // Some lines name another operat as an inner field, for the sweep.
    std::string line = kerg + "\t" + own + "\t";
    if (below(3) == 0) line += operat(kOperats) + "\t";
    line += std::to_string(below(9)) + ".01.2024";
    if (below(8) == 0) line[0] = 'k';  // equal to a K line but for case
    const std::string_view kept = t.Keep(line);
    TZasobRec record;
    record.KERG = kept.substr(0, kerg.size());
    record.OPERAT = Trim(kept.substr(kerg.size() + 1, own.size()));
    record.SourceLine = kept;
    record.DataPrzyjecia = 45000 + below(400);
    t.records.Add(record);
  }
  t.by_numer.PutAll(workers, 0, static_cast<std::uint32_t>(t.records.size()));
  t.by_operat.PutAll(workers, 0, static_cast<std::uint32_t>(t.records.size()));
  Workers alone(1);
  t.lines->Sort(alone, t.records.size(),
                [&](std::uint32_t number) { return t.records.LineOf(number); });
  for (int a = 0; a < 20000; ++a) {
    TKonturRec approval;
    approval.Operat = t.Keep(below(2) == 0 ? "K." + std::to_string(below(330))
                                           : " " + operat(kOperats + 50));
    approval.HasZatw = below(4) != 0;
    approval.DataZatw = approval.HasZatw ? 45100 + below(400) : 0;
    t.approvals.push_back(approval);
  }
  for (int r = 0; r < 9000; ++r) {
    // LP, OPERAT, B1_2, B2_1, B2_2, B3_4, document; some rows shorter.
    std::string line = std::to_string(r + 1) + "\t " + operat(kOperats * 2 / 3);
    const char* b[] = {"", " ", "5"};
    line += std::string("\t") + b[below(3)] + "\t" + b[below(3)] + "\t" +
            b[below(3)] + "\t" + b[below(3)];
    if (below(2) == 0) line += below(2) == 0 ? "\t2024-02-03" : "\tbad";
    t.rows.push_back({t.Keep(line)});
  }
}

struct Outcome {
  std::string table;
  std::vector<std::string> lines;
};

Outcome Written(const Tables& t, const SurveyCompletion& survey) {
  KsiegaHeader header;
  header.names = {"LP",   "OPERAT", "B1_2",          "B2_1",         "B2_2",
                  "B3_4", "D_DOK",  "ZASOB_D_PRZYJ", "KONTUR_D_ZATW"};
  header.decoder = &Utf8Decoder();
  Outcome outcome;
  outcome.table = FormatKsiegaTable(header, t.rows, survey.written());
  for (std::string_view line : t.lines->SortedLines())
    outcome.lines.emplace_back(line);
  return outcome;
}

TEST(ReconciliationTest, AllWorkersCompleteAsTheWalkInOrder) {
  MemoryEnv env;
  const std::unique_ptr<Collator> collator = env.NewCollator();
  Workers workers(8);
  for (unsigned seed = 1; seed <= 3; ++seed) {
    Tables walked, run;
    Generate(seed, *collator, workers, walked);
    Generate(seed, *collator, workers, run);
    const std::size_t appended = run.approvals.size();

    OperatRowIndex walked_rows =
        IndexRowsByOperat(workers, walked.rows, kOperat);
    SurveyCompletion walk(walked.rows, Columns(), walked_rows, 9000,
                          testing::kTestToday, env.LocalZone(), Utf8Decoder(),
                          appended);
    ReconcileInOrder(walked.approvals, walked.indexes(), walk, *walked.lines);

    OperatRowIndex run_rows = IndexRowsByOperat(workers, run.rows, kOperat);
    const auto matches =
        MatchApprovals(workers, run.approvals, run.indexes(), run_rows);
    SurveyCompletion survey(run.rows, Columns(), run_rows, 9000,
                            testing::kTestToday, env.LocalZone(), Utf8Decoder(),
                            RowsToAppendAtMost(matches));
    const AppendedRows appended_rows =
        CompleteRows(workers, run.approvals, matches, run.records, survey);
    SettleReportLines(workers, matches, appended_rows, run.records, run_rows,
                      *run.lines);

    const Outcome expected = Written(walked, walk);
    const Outcome actual = Written(run, survey);
    ASSERT_GT(walked.rows.size(), 9000u) << "seed " << seed << ": no appends";
    EXPECT_EQ(expected.table, actual.table) << "seed " << seed;
    EXPECT_EQ(expected.lines, actual.lines) << "seed " << seed;
  }
}

// Grouping keeps each group's items in item order across the blocks it is
// counted and placed in, and leaves out the items of no group.
TEST(GroupInOrderTest, GroupsKeepItemOrder) {
  Workers workers(8);
  for (std::size_t count :
       {std::size_t{0}, std::size_t{10}, std::size_t{300001}}) {
    const Groups<std::size_t> groups = GroupInOrder<std::size_t>(
        workers, count, 7,
        [](std::size_t i) { return i % 11 < 7 ? (i * 7919) % 7 : kNoGroup; },
        [](std::size_t i) { return i; });
    std::size_t total = 0;
    for (std::size_t g = 0; g < groups.count(); ++g) {
      bool first = true;
      std::size_t last = 0;
      for (std::size_t i : groups.Group(g)) {
        ASSERT_EQ((i * 7919) % 7, g) << count;
        ASSERT_LT(i % 11, 7u) << count;
        if (!first) {
          ASSERT_GT(i, last) << count;
        }
        first = false;
        last = i;
        ++total;
      }
    }
    std::size_t expected = 0;
    for (std::size_t i = 0; i < count; ++i) expected += i % 11 < 7;
    EXPECT_EQ(total, expected) << count;
  }
}

}  // namespace
}  // namespace ankieta
