#include "survey/cell_texts.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace ankieta {

namespace {

std::string NumberText(double value) {
  // Dates lie within a few million days of each other; the wide form only
  // keeps an absurd value from overflowing the integer.
  if (std::fabs(value) < 9e15) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

}  // namespace

KeptText CellTexts::Day(TDateTime day) {
  KeptText& text = Slot(day, 0, kDirectDays, days_, other_days_);
  if (!text.kept()) text = kept_.Keep(FormatDay(day));
  return text;
}

KeptText CellTexts::Number(double value) {
  KeptText& text =
      Slot(value, -kDirectNumbers, kDirectNumbers, numbers_, other_numbers_);
  if (!text.kept()) text = kept_.Keep(NumberText(value));
  return text;
}

KeptText& CellTexts::DirectTexts::At(std::size_t position) {
  std::unique_ptr<Page>& page = pages_[position / kPageSize];
  if (!page) page = std::make_unique<Page>();
  return (*page)[position % kPageSize];
}

KeptText& CellTexts::Slot(double value, std::int64_t low, std::int64_t high,
                          DirectTexts& direct, OtherTexts& other) {
  if (value >= static_cast<double>(low) && value < static_cast<double>(high)) {
    // Minus zero keeps a text of its own, as its bits differ.
    const auto whole = static_cast<std::int64_t>(value);
    if (static_cast<double>(whole) == value &&
        (whole != 0 || !std::signbit(value)))
      return direct.At(static_cast<std::size_t>(whole - low));
  }
  return other[std::bit_cast<std::uint64_t>(value)];
}

}  // namespace ankieta
