#include "survey/reconciliation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <optional>

#include "base/parallel.h"
#include "base/prefetch.h"
#include "base/text_hash.h"
#include "tables/tab_text.h"

namespace ankieta {

namespace {

// ---- Matching --------------------------------------------------------------

// Matches approvals [begin, end). Each approval's look-ups land at random
// places in tables of many megabytes, each fetch waiting for the one
// before: the register number's slot, its record and line (or, when the slot
// shows the number is not there, the operat's slot and record), then the
// slot of the record's operat in the row index (then the text of the key
// that slot points to) and the rank of its line among the unused lines. Asking
// for them in stages, approvals ahead, lets those waits overlap the work on the
// present one. The record is found kFoundAhead approvals ahead and kept till
// its turn.
void MatchRange(const std::vector<TKonturRec>& approvals, std::size_t begin,
                std::size_t end, const ZasobIndexes& zasob,
                const OperatRowIndex& operat_rows,
                const UnusedLines& unused_lines, ApprovalMatches& matches) {
  constexpr std::size_t kSlotAhead = 16;
  constexpr std::size_t kEntryAhead = 12;
  constexpr std::size_t kTextsAhead = 8;
  constexpr std::size_t kFoundAhead = 5;
  constexpr std::size_t kRowKeyAhead = 2;
  // Each approval's key is trimmed and hashed once, at its first stage.
  struct Key {
    std::string_view text;
    std::uint64_t hash = 0;
  };
  constexpr std::size_t kKeys = kSlotAhead + 1;
  Key keys[kKeys];
  auto key = [&](std::size_t i) -> const Key& { return keys[i % kKeys]; };
  auto hash_ahead = [&](std::size_t i) {
    Key& k = keys[i % kKeys];
    k.text = Trim(approvals[i].Operat);
    k.hash = HashText(k.text);
    zasob.by_numer.Prefetch(k.hash);
  };
  // The record found, and its operat's hash and size for the row index.
  struct Found {
    std::uint32_t record = ZasobRecords::kNone;
    std::uint64_t operat_hash = 0;
    std::size_t operat_size = 0;
  };
  constexpr std::size_t kKept = kFoundAhead + 1;
  Found found[kKept];
  auto find_ahead = [&](std::size_t i) {
    Found& f = found[i % kKept];
    f.record = FindZasob(key(i).text, key(i).hash, zasob);
    if (f.record == ZasobRecords::kNone) return;
    const std::string_view operat = Trim(zasob.records.OperatOf(f.record));
    f.operat_hash = HashText(operat);
    f.operat_size = operat.size();
    operat_rows.PrefetchHash(f.operat_hash);
    unused_lines.Prefetch(f.record);
  };

  for (std::size_t i = begin; i < std::min(end, begin + kSlotAhead); ++i)
    hash_ahead(i);
  for (std::size_t i = begin; i < std::min(end, begin + kFoundAhead); ++i)
    find_ahead(i);
  for (std::size_t i = begin; i < end; ++i) {
    if (i + kSlotAhead < end) hash_ahead(i + kSlotAhead);
    if (i + kEntryAhead < end &&
        !zasob.by_numer.PrefetchRecord(key(i + kEntryAhead).hash))
      zasob.by_operat.Prefetch(key(i + kEntryAhead).hash);
    if (i + kTextsAhead < end &&
        !zasob.by_numer.PrefetchLine(key(i + kTextsAhead).hash))
      zasob.by_operat.PrefetchRecord(key(i + kTextsAhead).hash);
    if (i + kFoundAhead < end) find_ahead(i + kFoundAhead);
    if (i + kRowKeyAhead < end) {
      const Found& f = found[(i + kRowKeyAhead) % kKept];
      if (f.record != ZasobRecords::kNone)
        operat_rows.PrefetchKeyText(f.operat_hash, f.operat_size);
    }

    const Found& f = found[i % kKept];
    if (f.record != ZasobRecords::kNone)
      matches[i] = MatchApproval(f.record, zasob, operat_rows, unused_lines);
  }
}

// ---- Completing rows -------------------------------------------------------

// An update waiting for its row, in 16 bytes: a county has a million of
// them. The days are whole and within a few million of 1899-12-30.
struct PendingUpdate {
  PendingUpdate() = default;
  PendingUpdate(std::uint32_t row_position, const RowUpdate& update)
      : row(row_position),
        acceptance(static_cast<std::int32_t>(update.acceptance)),
        approval(static_cast<std::int32_t>(update.approval)),
        approved(update.approved) {}
  RowUpdate Update() const {
    return {approved, static_cast<TDateTime>(acceptance),
            static_cast<TDateTime>(approval)};
  }

  std::uint32_t row = 0;
  std::int32_t acceptance = 0;
  std::int32_t approval = 0;
  bool approved = false;
};
static_assert(sizeof(PendingUpdate) == 16);

bool UpdatesRowRead(const ApprovalMatch& match) {
  return match.matched() && match.row != ApprovalMatch::kNoRow;
}

// Where the rows read from the file are split between the two threads so
// that both have about the same work, and how many updates each half gets.
// The approvals that update rows are counted by where their rows lie, in
// slices of the row list; the first half, which also appends, takes the
// slices below the split. An append makes and indexes a new row, about the
// work of two updates.
struct RowSplit {
  std::size_t first_row_of_second_half = 0;
  std::size_t updates[2] = {0, 0};
};
RowSplit BalancedSplit(const ApprovalMatches& matches, std::size_t rows,
                       std::size_t appends) {
  constexpr std::size_t kSlices = 1024;
  constexpr std::size_t kAppendWeight = 2;
  RowSplit split;
  if (rows == 0) return split;
  std::vector<std::size_t> per_slice(kSlices, 0);
  std::size_t updates = 0;
  for (const ApprovalMatch& match : matches) {
    if (!UpdatesRowRead(match)) continue;
    ++per_slice[std::size_t{match.row} * kSlices / rows];
    ++updates;
  }
  const std::size_t total = kAppendWeight * appends + updates;
  std::size_t first_half = kAppendWeight * appends;
  std::size_t slice = 0;
  while (slice < kSlices && 2 * (first_half + per_slice[slice]) <= total)
    first_half += per_slice[slice++];
  // The first row of that slice: row r lies in slice r * kSlices / rows.
  split.first_row_of_second_half = (slice * rows + kSlices - 1) / kSlices;
  split.updates[0] = first_half - kAppendWeight * appends;
  split.updates[1] = updates - split.updates[0];
  return split;
}

// The approvals that update rows [begin, end) read from the file, sorted by
// row block and in approval order within each, into updates (which has room
// for them): a block's rows and their cells (some hundred kilobytes) stay
// in the processor's cache while its approvals are applied. One stable
// counting pass. (Taken by row, a county's rows are walked nearly in order
// instead of at a random place per approval: 0.31-0.42 s -> 0.18-0.23 s.)
void UpdatesInRowOrder(std::size_t begin, std::size_t end,
                       const std::vector<TKonturRec>& approvals,
                       const ApprovalMatches& matches,
                       std::vector<PendingUpdate>& updates) {
  const std::size_t span = end - begin;
  const int shift = std::max(8, static_cast<int>(std::bit_width(span)) - 10);
  const std::size_t blocks = (span >> shift) + 1;
  auto mine = [&](const ApprovalMatch& match) {
    return UpdatesRowRead(match) && match.row >= begin && match.row < end;
  };
  std::vector<std::size_t> start(blocks + 1, 0);
  for (const ApprovalMatch& match : matches)
    if (mine(match)) ++start[((match.row - begin) >> shift) + 1];
  for (std::size_t b = 0; b < blocks; ++b) start[b + 1] += start[b];
  updates.resize(start[blocks]);
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const ApprovalMatch& match = matches[i];
    if (!mine(match)) continue;
    updates[start[(match.row - begin) >> shift]++] =
        PendingUpdate(match.row, UpdateOf(approvals[i], match));
  }
}

void ApplyInRowOrder(const std::vector<PendingUpdate>& updates,
                     SurveyCompletion& survey, int list) {
  // A row and then its line are fetched ahead, in two stages.
  constexpr std::size_t kRowAhead = 8;
  constexpr std::size_t kLineAhead = 4;
  const std::vector<TKsiegaRow>& rows = survey.rows();
  for (std::size_t k = 0; k < updates.size(); ++k) {
    if (k + kRowAhead < updates.size())
      PrefetchForRead(&rows[updates[k + kRowAhead].row]);
    if (k + kLineAhead < updates.size())
      PrefetchForRead(rows[updates[k + kLineAhead].row].Raw.data());
    survey.UpdateRow(updates[k].row, updates[k].Update(), list);
  }
}

// The approvals without a row read from the file, in approval order: each
// updates a row appended earlier in the walk or appends one. A row appended
// earlier is not among the rows matched before the walk, so the index is
// asked now.
AppendedRows ApplyWithoutRowsRead(const std::vector<TKonturRec>& approvals,
                                  const ApprovalMatches& matches,
                                  const ZasobIndexes& zasob,
                                  SurveyCompletion& survey, TextArena& arena) {
  std::vector<std::uint32_t> pending;
  std::size_t last_matched = matches.size();
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (!matches[i].matched()) continue;
    last_matched = i;
    if (matches[i].row == ApprovalMatch::kNoRow)
      pending.push_back(static_cast<std::uint32_t>(i));
  }
  auto operat_of = [&](std::uint32_t i) {
    return Trim(zasob.records.OperatOf(matches[i].record));
  };
  // The record's entry, its operat's text and the operat's slot in the row
  // index lie at random places, each found from the one before: they are
  // asked for in stages, approvals ahead.
  constexpr std::size_t kEntryAhead = 12;
  constexpr std::size_t kTextAhead = 8;
  constexpr std::size_t kSlotAhead = 4;
  AppendedRows appended;
  std::size_t last_append = matches.size();
  for (std::size_t k = 0; k < pending.size(); ++k) {
    if (k + kEntryAhead < pending.size())
      zasob.records.Prefetch(matches[pending[k + kEntryAhead]].record);
    if (k + kTextAhead < pending.size())
      zasob.records.PrefetchLine(matches[pending[k + kTextAhead]].record);
    if (k + kSlotAhead < pending.size())
      survey.operat_rows().PrefetchHash(
          HashText(operat_of(pending[k + kSlotAhead])));

    const std::uint32_t i = pending[k];
    const std::string_view operat = operat_of(i);
    const RowUpdate update = UpdateOf(approvals[i], matches[i]);
    if (const std::optional<std::size_t> row =
            survey.operat_rows().Find(operat)) {
      survey.UpdateRow(*row, update, 0);
    } else {
      survey.AppendRow(operat, update, arena);
      appended.last_key = operat;
      last_append = i;
    }
  }
  appended.at_last_match =
      last_append == last_matched && last_append < matches.size();
  return appended;
}

}  // namespace

ApprovalMatches MatchApprovals(const std::vector<TKonturRec>& approvals,
                               const ZasobIndexes& zasob,
                               const OperatRowIndex& operat_rows,
                               const UnusedLines& unused_lines) {
  const std::size_t count = approvals.size();
  const bool parallel = count >= kTwoThreadsThreshold;
  // Every approval starts unmatched, each half's written by its own thread:
  // the first touch of a county's 16 MB is shared by both cores.
  ApprovalMatches matches(count);
  RunBothHalves(parallel, [&](int half) {
    const HalfRange range = HalfOf(count, half);
    std::fill(matches.data() + range.begin, matches.data() + range.end,
              ApprovalMatch::Unmatched());
  });
  // The approvals then go in blocks to whichever thread comes for the next
  // one: how long a block takes depends on where its look-ups land in
  // memory, and with fixed halves one core was left waiting at the end.
  constexpr std::size_t kBlock = std::size_t{1} << 14;
  std::atomic<std::size_t> next_block = 0;
  RunBothHalves(parallel, [&](int) {
    for (std::size_t begin; (begin = next_block.fetch_add(kBlock)) < count;) {
      MatchRange(approvals, begin, std::min(count, begin + kBlock), zasob,
                 operat_rows, unused_lines, matches);
    }
  });
  return matches;
}

AppendedRows CompleteRows(const std::vector<TKonturRec>& approvals,
                          const ApprovalMatches& matches,
                          const ZasobIndexes& zasob, SurveyCompletion& survey,
                          TextArena& arena) {
  // A row read from the file is completed only by the approvals that found
  // it when matching, and no other row by them, so rows may take their turns
  // in any order as long as each row's approvals come to it in approval
  // order. Each approval without such a row appends at most one; with room
  // for all of them made now, the second half's rows stay where they are
  // while the first half appends.
  std::vector<TKsiegaRow>& rows = survey.rows();
  const std::size_t rows_read = rows.size();
  const auto may_append = static_cast<std::size_t>(
      std::count_if(matches.begin(), matches.end(), [](const ApprovalMatch& m) {
        return m.matched() && m.row == ApprovalMatch::kNoRow;
      }));
  rows.reserve(rows_read + may_append);
  const RowSplit split = BalancedSplit(matches, rows_read, may_append);
  const std::size_t middle = split.first_row_of_second_half;
  // The lists each half fills (its updates in row order, and the entries of
  // the cells it writes) are made here, the largest first, before either
  // thread starts. The register's maps, just let go, leave holes that take
  // all four only so; made by the threads as each came to them, which list
  // came first was a race, and in one run of three the last found no hole
  // and the heap grew by its size (three million rows: the peak of the
  // run's own memory 617-619 MB, where it was 618 MB or 641-655 MB).
  std::vector<PendingUpdate> updates[2];
  const std::size_t written[2] = {split.updates[0] + may_append,
                                  split.updates[1]};
  struct List {
    std::size_t bytes;
    int half;
    bool of_cells;
  };
  std::array<List, 4> lists;
  for (int half = 0; half < 2; ++half) {
    lists[2 * half] = {split.updates[half] * sizeof(PendingUpdate), half,
                       false};
    lists[2 * half + 1] = {written[half] * WrittenCells::kEntryBytes, half,
                           true};
  }
  std::stable_sort(
      lists.begin(), lists.end(),
      [](const List& a, const List& b) { return a.bytes > b.bytes; });
  for (const List& list : lists) {
    if (list.of_cells) {
      survey.ReserveWritten(list.half, written[list.half]);
    } else {
      updates[list.half].reserve(split.updates[list.half]);
    }
  }

  AppendedRows appended;
  RunBothHalves(approvals.size() >= kTwoThreadsThreshold, [&](int half) {
    if (half == 0) {
      UpdatesInRowOrder(0, middle, approvals, matches, updates[0]);
    } else {
      UpdatesInRowOrder(middle, rows_read, approvals, matches, updates[1]);
    }
    ApplyInRowOrder(updates[half], survey, half);
    if (half == 0) {
      appended = ApplyWithoutRowsRead(approvals, matches, zasob, survey, arena);
    }
  });
  return appended;
}

}  // namespace ankieta
