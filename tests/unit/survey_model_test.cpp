// The run against a direct model of its rules on many small random inputs.
// The model follows the rules as written, the sweep included: at every
// matched approval every key of the row index is tried against every line
// left. The run sweeps once, after the walk, with the keys those sweeps
// would have seen; both must write the same files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "memory_env.h"
#include "platform/platform.h"
#include "rule_zone.h"
#include "survey/generate_survey.h"

namespace ankieta {
namespace {

using testing::DaysFromCivil;

// The text and the number are made together, so a date drawn for a file can be looked up either
// way: text to number for the day counts, number to text for the written columns.
struct Day {
  std::string text;  // dd.mm.yyyy, as the exports may write it
  int value;         // days since 1899-12-30
};

Day MakeDay(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
  return {text, DaysFromCivil(year, month, day)};
}

// The cast matters where char is signed: a byte of 0x80 or more would be negative, compare below
// the space and be stripped as a blank.
std::string Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
    text.remove_suffix(1);
  return std::string(text);
}

std::vector<std::string> Split(const std::string& line) {
  // Starting with one empty field makes n tabs give n + 1 fields, so "A\t" gives "A" and "". An
  // empty line gives one empty field here, where SplitFields gives none.
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '\t') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// kerg and operat are trimmed for the lookups, while line keeps its blanks because the report
// repeats it as read.
struct Record {
  std::string kerg, operat, line;
  int accepted;
};

// A missing date and the zero day are kept apart here, as has_date false or as date 0. The model
// ends up treating both as not approved.
struct Approval {
  std::string operat;
  bool has_date;
  int date;
};

// The inputs of one random case, as files and as the model reads them.
struct Case {
  std::string zasob, kontur, ksiega;
  std::vector<Record> records;
  std::vector<Approval> approvals;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::map<std::string, int> document_days;  // valid document-date texts
};

// Small pools make collisions likely: the same operat in several lines and
// rows, operats that are also register numbers, case variants, blanks,
// empty operats.
const char* const kOperats[] = {"A", "a", "B", "C", "D", "", " A", "A ", "b "};
const char* const kNumbers[] = {"N1", "N2", "A", "B", "n1", ""};
// The empty cell is listed twice to come up half the time. The cell of one space is not empty to
// the model, so it counts as filled in.
const char* const kCells[] = {"", "", " ", "5"};

// The distribution includes both its ends, hence N - 1. The result refers into the pool, so the
// pool must outlive it.
template <typename T, std::size_t N>
const T& Pick(std::mt19937& random, const T (&pool)[N]) {
  return pool[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

bool Chance(std::mt19937& random, int percent) {
  return std::uniform_int_distribution<int>(0, 99)(random) < percent;
}

// The draws come from one generator in a fixed order, so a seed gives the same case again with the
// same standard library. Adding or moving a draw changes what follows it and so changes the cases
// the seeds stand for.
Case MakeCase(std::mt19937& random) {
  // The model's day_text lists the same four days; a day added here alone would come out of it as
  // "?".
  const Day days[] = {MakeDay(2024, 1, 10), MakeDay(2024, 2, 29),
                      MakeDay(2024, 3, 10), MakeDay(2023, 12, 24)};
  Case c;
  c.zasob = "NUMER\tOPERAT\tD_PRZYJECIA\tUWAGI\tWYK\n";
  const int zasob_lines = std::uniform_int_distribution<int>(0, 8)(random);
  for (int i = 0; i < zasob_lines; ++i) {
    Record record;
    const Day& day = Pick(random, days);
    // The check for an earlier line comes first because size() - 1 would wrap around on an empty
    // list.
    if (!c.records.empty() && Chance(random, 20)) {
      // A copy of an earlier line, exactly or in upper case.
      record = c.records[std::uniform_int_distribution<std::size_t>(
          0, c.records.size() - 1)(random)];
      // Upper case turns "n1\ta" into "N1\tA". Whether the two then count as one line is left to
      // the collator, while the map lookups stay case-sensitive.
      if (Chance(random, 50))
        for (char& ch : record.line)
          if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    } else {
      record.line = std::string(Pick(random, kNumbers)) + "\t" +
                    Pick(random, kOperats) + "\t" + day.text;
      // The added fields matter to the sweep, which needs a tab on both sides of a key: a key in
      // UWAGI is found, one in WYK at the end of the line is not.
      if (Chance(random, 60))
        record.line += std::string("\t") + Pick(random, kOperats) + "\t" +
                       Pick(random, kOperats);
    }
    // The fields are read from the finished line, so an upper-cased copy gets upper-cased keys
    // too. The date has no letters and still matches one of the days.
    const std::vector<std::string> fields = Split(record.line);
    record.kerg = Trim(fields[0]);
    record.operat = Trim(fields[1]);
    record.accepted = -1;
    for (const Day& d : days)
      if (d.text == fields[2]) record.accepted = d.value;
    c.records.push_back(record);
    c.zasob += record.line + "\n";
  }

  c.kontur = "OPERAT\tDATA_ZATWIERDZENIA\n";
  const int approvals = std::uniform_int_distribution<int>(0, 8)(random);
  for (int i = 0; i < approvals; ++i) {
    const std::string operat =
        Chance(random, 70) ? Pick(random, kNumbers) : Pick(random, kOperats);
    // The model gets the trimmed operat while the file keeps the blanks, so the run has to trim
    // for the two to agree.
    Approval approval{Trim(operat), true, 0};
    std::string date;
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
      case 0:
        approval.has_date = false;
        break;
      // The zero day is a date that can be read but has the value 0, which the model does not take
      // for an approval.
      case 1:
        date = "30.12.1899";
        break;
      default: {
        const Day& day = Pick(random, days);
        date = day.text;
        approval.date = day.value;
      }
    }
    // This drops just the lines with neither operat nor date. An empty operat with a date stays,
    // and can match a record whose number or operat is empty.
    const std::string line = operat + "\t" + date;
    // A line of blanks and a tab is no approval; the file still holds it.
    if (!Trim(line).empty()) c.approvals.push_back(approval);
    c.kontur += line + "\n";
  }

  c.header = {"LP", "OPERAT", "B1_2", "B2_1", "B2_2", "B3_4", "KSIEGA_D_DOKUM"};
  // The eighth column shifts the two appended ones by one and moves the document date the model
  // uses from column 6 to column 7.
  const bool filing_date = Chance(random, 30);
  if (filing_date) c.header.push_back("KSIEGA_D_ZGL");
  const Day& document = Pick(random, days);
  c.document_days[document.text] = document.value;
  // Of the three texts one is a valid date, so the branch that needs a document day is met both
  // with and without one.
  const std::string documents[] = {"", "bad", document.text};
  const std::string lps[] = {"1", "7", "", "x", "3"};
  const int rows = std::uniform_int_distribution<int>(0, 6)(random);
  std::string ksiega_lines;
  for (int i = 0; i < rows; ++i) {
    std::vector<std::string> row = {
        Pick(random, lps),      Pick(random, kOperats), Pick(random, kCells),
        Pick(random, kCells),   Pick(random, kCells),   Pick(random, kCells),
        Pick(random, documents)};
    if (filing_date) row.push_back(Pick(random, documents));
    // Rows are cut short to test the padding. At least two fields remain, so the model may read
    // the LP and the operat without checking the length.
    row.resize(
        std::uniform_int_distribution<std::size_t>(2, row.size())(random));
    std::string line;
    for (std::size_t f = 0; f < row.size(); ++f)
      line += (f ? "\t" : "") + row[f];
    // A line of blanks and tabs is no row; the file still holds it.
    if (!Trim(line).empty()) c.rows.push_back(row);
    ksiega_lines += line + "\n";
  }
  for (std::size_t i = 0; i < c.header.size(); ++i)
    c.ksiega += (i ? "\t" : "") + c.header[i];
  c.ksiega += "\n" + ksiega_lines;
  return c;
}

struct Expected {
  std::string survey, report;
};

// The run's rules, step by step, without any of its shortcuts.
Expected Model(const Case& c, const Collator& collator, int today) {
  std::map<std::string, Record> by_numer, by_operat;
  std::vector<std::string> unused;  // kept sorted by the collator
  for (const Record& record : c.records) {
    // A later line with the same number or operat replaces the earlier one, so the last line in
    // the file wins in both maps.
    by_numer[record.kerg] = record;
    by_operat[record.operat] = record;
    // One pass finds both an equal line and the first greater one, before which the new line goes.
    // Of lines the collator finds equal the first stays, so its spelling is the one reported.
    bool present = false;
    auto place = unused.end();
    for (auto it = unused.begin(); it != unused.end(); ++it) {
      const int order = collator.Compare(*it, record.line);
      if (order == 0) present = true;
      if (order > 0 && place == unused.end()) place = it;
    }
    if (!present) unused.insert(place, record.line);
  }

  std::vector<std::string> header = c.header;
  header.push_back("ZASOB_D_PRZYJ_OPER");
  header.push_back("KONTUR_D_ZATW_OPER");
  const std::size_t width = header.size();
  const int document_column = c.header.size() == 8 ? 7 : 6;
  std::vector<std::vector<std::string>> rows = c.rows;
  long long max_lp = 0;
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // "x" and the empty text are the pool's non-numbers and are skipped; std::stoll would throw on
    // them.
    if (!rows[i][0].empty() && rows[i][0] != "x")
      max_lp = std::max(max_lp, std::stoll(rows[i][0]));
    // When rows share an operat the last one gets the updates. A row with a blank operat gives the
    // empty key, which makes the sweep look for two tabs in a row.
    index[Trim(rows[i][1])] = i;
  }
  auto day_text = [](int value) {
    if (value == 0) return std::string();
    for (const Day& d : {MakeDay(2024, 1, 10), MakeDay(2024, 2, 29),
                         MakeDay(2024, 3, 10), MakeDay(2023, 12, 24)})
      if (d.value == value) return d.text;
    return std::string("?");
  };

  for (const Approval& approval : c.approvals) {
    const Record* found = nullptr;
    // The number is tried before the operat. "A" can be both, and then the record numbered A is
    // taken even if another line has the operat A.
    if (by_numer.count(approval.operat)) {
      found = &by_numer[approval.operat];
    } else if (by_operat.count(approval.operat)) {
      found = &by_operat[approval.operat];
    }
    if (!found) continue;
    const Record record = *found;
    for (auto it = unused.begin(); it != unused.end(); ++it) {
      // At most one line left can equal the record's, so the search stops there; going on with the
      // erased iterator would be invalid.
      if (collator.Compare(*it, record.line) == 0) {
        unused.erase(it);
        break;
      }
    }
    // The index here holds the rows added by earlier approvals but not the one this approval may
    // add below. That key is first tried at the next matched approval.
    for (const auto& [key, position] : index) {
      // Going from the back keeps the positions still to be visited valid after an erase.
      for (std::size_t i = unused.size(); i-- > 0;)
        if (unused[i].find("\t" + key + "\t") != std::string::npos)
          unused.erase(unused.begin() + static_cast<std::ptrdiff_t>(i));
    }
    const bool approved = approval.has_date && approval.date > 0;
    // Accepted 10.01.2024 and approved 10.03.2024 gives 21 + 29 + 10 = 60 days. Without an
    // approval the count runs to today.
    const int days = (approved ? approval.date : today) - record.accepted;
    const std::string acceptance = day_text(record.accepted);
    const std::string approved_on = day_text(approval.date);
    auto at = index.find(record.operat);
    // An operat without a row gets one numbered after the highest LP so far: with 7 the highest,
    // the new row is 8.
    if (at == index.end()) {
      std::vector<std::string> row(width);
      row[0] = std::to_string(++max_lp);
      row[1] = record.operat;
      row[width - 2] = acceptance;
      row[width - 1] = approved_on;
      row[approved ? 2 : 5] = std::to_string(days);
      rows.push_back(row);
      // Indexing the new row makes a later approval of the same operat update it instead of adding
      // another.
      index[record.operat] = rows.size() - 1;
      continue;
    }
    std::vector<std::string>& row = rows[at->second];
    // A short row must be widened before the writes below, which reach its last two columns. Rows
    // no approval touches are padded when written out.
    if (row.size() < width) row.resize(width);
    row[width - 2] = acceptance;
    row[width - 1] = approved_on;
    if (approved) {
      // With B2_1 empty the days since acceptance go to B1_2. Otherwise B2_2 counts from the
      // document date, 29.02.2024 to 10.03.2024 being 10 days, and stays as it was when that date
      // is not valid.
      if (row[3].empty()) {
        row[2] = std::to_string(days);
      } else if (c.document_days.count(row[document_column])) {
        row[4] = std::to_string(approval.date -
                                c.document_days.at(row[document_column]));
      }
      // An approval ends the waiting, so the count in B3_4 goes even when no new count was
      // written.
      row[5].clear();
    } else if (row[2].empty() && row[4].empty()) {
      row[5] = std::to_string(days);
    }
  }

  Expected expected;
  for (std::size_t i = 0; i < width; ++i)
    expected.survey += (i ? "\t" : "") + header[i];
  expected.survey += "\r\n";
  for (std::vector<std::string> row : rows) {
    if (row.size() < width) row.resize(width);
    for (std::size_t i = 0; i < row.size(); ++i)
      expected.survey += (i ? "\t" : "") + row[i];
    expected.survey += "\r\n";
  }
  // The report starts with the UTF-8 byte-order mark even when no line is left; the survey has
  // none.
  expected.report = "\xEF\xBB\xBF";
  for (const std::string& line : unused)
    expected.report +=
        line + " \xE2\x80\x93 operat nie zosta\xC5\x82 wykorzystany.\r\n";
  return expected;
}

TEST(SurveyModelTest, RunWritesWhatTheDirectRulesWrite) {
  const std::unique_ptr<Collator> collator = Env::Default().NewCollator();
  for (unsigned seed = 1; seed <= 250; ++seed) {
    std::mt19937 random(seed);
    const Case c = MakeCase(random);
    // The model counts waiting days up to kTestToday, so the run has to get the same day from its
    // environment.
    const Expected expected = Model(c, *collator, testing::kTestToday);
    testing::MemoryEnv env;
    env.files = {{"zasob.tab", c.zasob},
                 {"kontur.tab", c.kontur},
                 {"ksiega.tab", c.ksiega}};
    GenerateSurvey(env, "kontur.tab", "zasob.tab", "ksiega.tab");
    // The inputs go into the failure message, so a failing case can be rebuilt by hand. The
    // assertions stop at the first seed that differs.
    const std::string inputs = "seed " + std::to_string(seed) + "\nzasob:\n" +
                               c.zasob + "kontur:\n" + c.kontur + "ksiega:\n" +
                               c.ksiega;
    ASSERT_EQ(env.written["Dane_ANKIETA.tab"], expected.survey) << inputs;
    ASSERT_EQ(env.written["raport.txt"], expected.report) << inputs;
  }
}

}  // namespace
}  // namespace ankieta
