#include "survey/reconciliation.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/group_in_order.h"
#include "base/prefetch.h"
#include "base/text_hash.h"

namespace ankieta {

namespace {

// ---- Matching --------------------------------------------------------------

// Approvals matched together: enough for the tables' batched look-ups to
// keep many fetches from memory in flight, few enough that a block's keys
// stay in the processor's cache.
constexpr std::size_t kMatchBlock = 4096;

// A worker's lists for matching one block, kept from block to block.
struct MatchScratch {
  std::vector<std::string_view> keys;
  std::vector<std::uint32_t> records;
  std::vector<std::size_t> pending;  // block items not found yet
  std::vector<std::string_view> pending_keys;
  std::vector<std::uint32_t> found;
  std::vector<std::string_view> operats;
  std::vector<std::uint32_t> rows;
};

void MatchBlock(const std::vector<TKonturRec>& approvals, Block block,
                const ZasobIndexes& zasob, const OperatRowIndex& operat_rows,
                MatchScratch& s, std::span<ApprovalMatch> matches) {
  const std::size_t n = block.size();
  s.keys.resize(n);
  s.records.assign(n, ZasobRecords::kNone);
  s.pending.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    s.keys[k] = LookupKeyOf(approvals[block.begin + k]);
    s.pending[k] = k;
  }
  // FindZasob for the block: each map in turn is asked for the keys the
  // maps before it lacked.
  for (const ZasobMap* map : zasob.InLookupOrder()) {
    if (s.pending.empty()) break;
    s.pending_keys.clear();
    for (std::size_t k : s.pending) s.pending_keys.push_back(s.keys[k]);
    s.found.resize(s.pending.size());
    map->FindMany(s.pending_keys, s.found);
    std::size_t still = 0;
    for (std::size_t j = 0; j < s.pending.size(); ++j) {
      if (s.found[j] != ZasobRecords::kNone) {
        s.records[s.pending[j]] = s.found[j];
      } else {
        s.pending[still++] = s.pending[j];
      }
    }
    s.pending.resize(still);
  }
  s.operats.clear();
  for (std::size_t k = 0; k < n; ++k) {
    if (s.records[k] != ZasobRecords::kNone)
      s.operats.push_back(RowOperatOf(s.records[k], zasob.records));
  }
  s.rows.resize(s.operats.size());
  operat_rows.FindMany(s.operats, s.rows);
  // Every approval's match is written, the unmatched ones' too.
  for (std::size_t k = 0, j = 0; k < n; ++k) {
    matches[block.begin + k] =
        s.records[k] == ZasobRecords::kNone
            ? ApprovalMatch()
            : MatchOf(s.records[k], s.rows[j++], zasob.records);
  }
}

// ---- Completing rows -------------------------------------------------------

// An update waiting for its row.
struct PendingUpdate {
  std::uint32_t row = 0;
  std::int32_t acceptance = 0;
  std::int32_t approval = 0;
  bool approved = false;

  PendingUpdate() = default;
  PendingUpdate(std::size_t position, const RowUpdate& update)
      : row(static_cast<std::uint32_t>(position)),
        acceptance(static_cast<std::int32_t>(update.acceptance)),
        approval(static_cast<std::int32_t>(update.approval)),
        approved(update.approved) {}
  RowUpdate Update() const {
    return {approved, static_cast<TDateTime>(acceptance),
            static_cast<TDateTime>(approval)};
  }
};

// Rows completed by one task: their rows and written cells stay in the
// processor's cache while their approvals are applied.
constexpr std::size_t kRowsPerTask = 4096;

// Applies updates grouped by the task of their rows, the groups at once on
// all workers, each group's updates in order.
void ApplyByTask(Workers& workers, const Groups<PendingUpdate>& updates,
                 SurveyCompletion& survey) {
  const std::vector<TKsiegaRow>& rows = survey.rows();
  workers.ForEachBlock(updates.count(), 1, [&](Block block) {
    const std::span<const PendingUpdate> group = updates.Group(block.begin);
    // The group's rows lie together, their lines last read long before:
    // read once in row order, they come from memory as a stream, where in
    // approval order each would be waited for on its own.
    const auto [first, last] =
        std::minmax_element(group.begin(), group.end(),
                            [](const PendingUpdate& a, const PendingUpdate& b) {
                              return a.row < b.row;
                            });
    if (first != group.end())
      for (std::size_t row = first->row; row <= last->row; ++row)
        if (!rows[row].Raw.empty()) Touch(rows[row].Raw.data());
    for (const PendingUpdate& update : group)
      survey.UpdateRow(update.row, update.Update());
  });
}

std::size_t TasksFor(std::size_t rows) {
  return (rows + kRowsPerTask - 1) / kRowsPerTask;
}

// A matched approval without a row read from the file.
struct Unread {
  std::string_view operat;  // its row operat
  std::uint64_t hash = 0;   // of the operat
  PendingUpdate update;     // its row still to be told
  std::size_t approval = 0;
};

// New rows made by one block: their lines are copied into the block's
// worker's store, a megabyte at a time.
constexpr std::size_t kNewRowsBlock = 4096;

// Keys of the approvals without a row read, grouped apart by their hash,
// so that each group's first approvals of an operat are found on their own.
constexpr std::size_t kOperatGroups = 64;

// For each of unread, the position among them of the first with the same
// operat. Each group of them by hash is looked through on its own, in a
// table of its own (open addressing over the positions; no allocation per
// key, which would have the workers queue for the one heap).
std::vector<std::uint32_t> FirstOfEachOperat(Workers& workers,
                                             std::span<const Unread> unread) {
  const Groups<std::uint32_t> by_hash = GroupInOrder<std::uint32_t>(
      workers, unread.size(), kOperatGroups,
      [&](std::size_t j) { return unread[j].hash % kOperatGroups; },
      [](std::size_t j) { return static_cast<std::uint32_t>(j); });
  std::vector<std::uint32_t> first(unread.size());
  workers.ForEachBlock(kOperatGroups, 1, [&](Block block) {
    const std::span<const std::uint32_t> group = by_hash.Group(block.begin);
    constexpr std::uint32_t kFree = 0xFFFFFFFFu;
    std::vector<std::uint32_t> slots(2 * group.size() + 1, kFree);
    for (std::uint32_t j : group) {
      std::size_t at = unread[j].hash / kOperatGroups % slots.size();
      while (slots[at] != kFree && unread[slots[at]].operat != unread[j].operat)
        at = at + 1 == slots.size() ? 0 : at + 1;
      if (slots[at] == kFree) slots[at] = j;
      first[j] = slots[at];
    }
  });
  return first;
}

// The approvals without a row read from the file, in approval order: the
// first of each operat appends its row, the later ones update that row.
// (Their operats are no read row's, so only rows appended here have them.)
AppendedRows ApplyWithoutRowsRead(Workers& workers,
                                  const std::vector<TKonturRec>& approvals,
                                  std::span<const ApprovalMatch> matches,
                                  const ZasobRecords& records,
                                  SurveyCompletion& survey) {
  const Groups<Unread> unread_groups = GroupInOrder<Unread>(
      workers, matches.size(), 1,
      [&](std::size_t i) {
        return matches[i].matched() && matches[i].row == ApprovalMatch::kNoRow
                   ? 0
                   : kNoGroup;
      },
      [&](std::size_t i) {
        const std::string_view operat = RowOperatOf(matches[i].record, records);
        return Unread{operat, HashText(operat),
                      PendingUpdate(0, UpdateOf(approvals[i], matches[i])), i};
      });
  const std::span<const Unread> unread = unread_groups.items;
  const std::vector<std::uint32_t> first = FirstOfEachOperat(workers, unread);

  // The new rows take their places in the order of their first approvals,
  // and are then made on all workers.
  std::vector<std::uint32_t> row_of(unread.size());
  AppendedRows appended;
  std::size_t last_append = matches.size();
  std::size_t count = 0;
  for (std::size_t j = 0; j < unread.size(); ++j) {
    if (first[j] != j) continue;
    row_of[j] = static_cast<std::uint32_t>(count++);
    appended.last_key = unread[j].operat;
    last_append = unread[j].approval;
  }
  const std::size_t rows_read = survey.AddRows(count);
  for (std::size_t j = 0; j < unread.size(); ++j)
    if (first[j] == j) row_of[j] += static_cast<std::uint32_t>(rows_read);
  std::vector<std::unique_ptr<TextArena>> lines =
      workers.ForEachBlockWith<std::unique_ptr<TextArena>>(
          unread.size(), kNewRowsBlock,
          [] { return std::make_unique<TextArena>(); },
          [&](std::unique_ptr<TextArena>& own, Block block) {
            for (std::size_t j = block.begin; j < block.end; ++j)
              if (first[j] == j)
                survey.MakeRow(row_of[j], unread[j].operat,
                               unread[j].update.Update(), *own);
          });
  for (std::unique_ptr<TextArena>& own : lines)
    survey.KeepLines(std::move(own));
  ApplyByTask(workers,
              GroupInOrder<PendingUpdate>(
                  workers, unread.size(), TasksFor(unread.size()),
                  [&](std::size_t j) {
                    return first[j] == j
                               ? kNoGroup
                               : (row_of[first[j]] - rows_read) / kRowsPerTask;
                  },
                  [&](std::size_t j) {
                    PendingUpdate update = unread[j].update;
                    update.row = row_of[first[j]];
                    return update;
                  }),
              survey);
  survey.operat_rows().IndexRows(workers, survey.rows(), rows_read,
                                 survey.columns().operat);

  std::size_t last_matched = matches.size();
  for (std::size_t i = matches.size(); i-- > 0;) {
    if (matches[i].matched()) {
      last_matched = i;
      break;
    }
  }
  appended.at_last_match =
      last_append == last_matched && last_append < matches.size();
  return appended;
}

}  // namespace

FilledVector<ApprovalMatch> MatchApprovals(
    Workers& workers, const std::vector<TKonturRec>& approvals,
    const ZasobIndexes& zasob, const OperatRowIndex& operat_rows) {
  FilledVector<ApprovalMatch> matches(approvals.size());
  workers.ForEachBlockWith<MatchScratch>(
      approvals.size(), kMatchBlock, [] { return MatchScratch(); },
      [&](MatchScratch& scratch, Block block) {
        MatchBlock(approvals, block, zasob, operat_rows, scratch, matches);
      });
  return matches;
}

std::size_t RowsToAppendAtMost(std::span<const ApprovalMatch> matches) {
  return static_cast<std::size_t>(
      std::count_if(matches.begin(), matches.end(), [](const ApprovalMatch& m) {
        return m.matched() && m.row == ApprovalMatch::kNoRow;
      }));
}

AppendedRows CompleteRows(Workers& workers,
                          const std::vector<TKonturRec>& approvals,
                          std::span<const ApprovalMatch> matches,
                          const ZasobRecords& records,
                          SurveyCompletion& survey) {
  // A row read from the file is completed only by the approvals that found
  // it when matching, and no other row by them, so rows may take their turns
  // in any order as long as each row's approvals come to it in approval
  // order.
  ApplyByTask(workers,
              GroupInOrder<PendingUpdate>(
                  workers, matches.size(), TasksFor(survey.rows().size()),
                  [&](std::size_t i) {
                    return matches[i].matched() &&
                                   matches[i].row != ApprovalMatch::kNoRow
                               ? matches[i].row / kRowsPerTask
                               : kNoGroup;
                  },
                  [&](std::size_t i) {
                    return PendingUpdate(matches[i].row,
                                         UpdateOf(approvals[i], matches[i]));
                  }),
              survey);
  return ApplyWithoutRowsRead(workers, approvals, matches, records, survey);
}

}  // namespace ankieta
