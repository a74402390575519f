#ifndef ANKIETA_TABLES_ISO_DATES_H_
#define ANKIETA_TABLES_ISO_DATES_H_

// The ISO 8601 form of a date field: calendar, ordinal and week dates, basic
// and extended, with or without a time and a zone.

#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace ankieta {

// An ISO 8601 text as a local wall-clock value. Texts without an offset (or
// with Z or a zero offset) are UTC and converted by the zone's rules; a
// non-zero offset is compared with the local offset in force. nullopt when
// the text is not ISO 8601 as the exporting systems write it (every
// character must be used).
std::optional<WallMillis> ReadIso8601(std::string_view text,
                                      const TimeZone& zone);

}  // namespace ankieta

#endif  // ANKIETA_TABLES_ISO_DATES_H_
