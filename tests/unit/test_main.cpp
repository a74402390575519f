// The unit tests' main: GoogleTest's, but first it makes sure that the
// office's setting is in force. Tests of the real platform read Polish
// letters in the system's code page and count days in Warsaw time; without
// that setting they fail on garbled letters or shifted days, far from the
// cause, so a run without it stops at once and says what to set. ctest sets
// it for every test; listing the tests needs none.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr struct {
  const char* name;
  const char* value;
} kOfficeSetting[] = {
    {"LANG", "pl_PL.UTF-8"},
    {"LC_ALL", "pl_PL.UTF-8"},
    {"TZ", "Europe/Warsaw"},
};

// What to set, naming each variable that is missing or differs; empty when
// the setting is complete and its locale installed.
std::string MissingSetting() {
  std::string missing;
  for (const auto& setting : kOfficeSetting) {
    const char* value = std::getenv(setting.name);
    if (value != nullptr && std::string(value) == setting.value) continue;
    missing += missing.empty() ? "" : ", ";
    missing += std::string(setting.name) + " is " +
               (value == nullptr ? std::string("unset")
                                 : "\"" + std::string(value) + "\"") +
               " (needs " + setting.value + ")";
  }
  if (!missing.empty()) {
    return "the tests need the office's setting: " + missing +
           ". Run the tests through ctest, or set it first: export "
           "LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8 TZ=Europe/Warsaw";
  }
  // The variables name the locale; the system must also have it.
  if (std::setlocale(LC_ALL, "") == nullptr) {
    return "the locale pl_PL.UTF-8 is not installed (tools/ensure-deps.sh "
           "generates it)";
  }
  std::setlocale(LC_ALL, "C");
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) {
    const std::string missing = MissingSetting();
    if (!missing.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[0], missing.c_str());
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
