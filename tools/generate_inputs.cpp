// Writes three exports of a county's size for the benchmark: zasob.tab,
// kontur.tab and ksiega.tab with n data lines each, in Windows-1250 with
// Polish names, CR LF line ends, extra text columns and the date forms the
// exporting systems write. About 350 bytes per n across the three files.
//
// Usage: generate_inputs <n> <folder> [seed]
//
// Most approvals name an accepted operat (by its register number, sometimes
// by the operat itself); most accepted operats have a survey row; a few
// register lines repeat in another letter case. The same n and seed always
// give the same files.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// xorshift64*: fast, and the same numbers on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ull;
  }
  std::size_t Below(std::size_t n) { return Next() % n; }
  bool Chance(int percent) {
    return Below(100) < static_cast<std::size_t>(percent);
  }

 private:
  std::uint64_t state_;
};

// The Polish letters of UTF-8 source text as Windows-1250 bytes.
std::string ToCp1250(std::string_view utf8) {
  static const struct {
    const char* utf8;
    char cp1250;
  } letters[] = {
      {"ą", '\xB9'}, {"ć", '\xE6'}, {"ę", '\xEA'}, {"ł", '\xB3'}, {"ń", '\xF1'},
      {"ó", '\xF3'}, {"ś", '\x9C'}, {"ź", '\x9F'}, {"ż", '\xBF'}, {"Ą", '\xA5'},
      {"Ć", '\xC6'}, {"Ę", '\xCA'}, {"Ł", '\xA3'}, {"Ń", '\xD1'}, {"Ó", '\xD3'},
      {"Ś", '\x8C'}, {"Ź", '\x8F'}, {"Ż", '\xAF'}, {"„", '\x84'}, {"”", '\x94'},
  };
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    bool mapped = false;
    for (const auto& letter : letters) {
      const std::string_view from = letter.utf8;
      if (utf8.substr(i, from.size()) == from) {
        out += letter.cp1250;
        i += from.size();
        mapped = true;
        break;
      }
    }
    if (!mapped) out += utf8[i++];
  }
  return out;
}

std::vector<std::string> Cp1250(std::initializer_list<const char*> texts) {
  std::vector<std::string> result;
  for (const char* text : texts) result.push_back(ToCp1250(text));
  return result;
}

const std::vector<std::string> kContractors = Cp1250({
    "Usługi Geodezyjne Łukasz Wróbel",
    "Geo-Żuław sp. z o.o.",
    "Pracownia Kartograficzna „Ślęża”",
    "Biuro Geodezji Małgorzata Kępińska",
    "GEOPOMIAR Zdzisław Bąk",
    "Przedsiębiorstwo Geodezyjne Świt",
    "Geodeta Uprawniony Jan Żółtowski",
    "Zakład Usług Geodezyjnych Ćwik",
    "Mapy i Pomiary Józef Łęcki",
    "Geo-Serwis Anna Ździebło",
});
const std::vector<std::string> kPurposes = Cp1250({
    "podział działki",
    "wznowienie znaków granicznych",
    "mapa do celów projektowych",
    "inwentaryzacja powykonawcza",
    "rozgraniczenie nieruchomości",
    "aktualizacja użytków gruntowych",
    "wyznaczenie punktów granicznych",
    "mapa do celów prawnych",
});
const std::vector<std::string> kCommunes = Cp1250({
    "Łęczyca",
    "Zgierz",
    "Łódź",
    "Ozorków",
    "Aleksandrów Łódzki",
    "Stryków",
    "Głowno",
    "Parzęczew",
    "Piątek",
    "Świnice Warckie",
    "Grabów",
    "Daszyna",
});
const std::vector<std::string> kRemarks = Cp1250({
    "",
    "",
    "",
    "",
    "pilne",
    "wniosek uzupełniony",
    "zakończone",
    "korekta operatu",
    "brak szkicu",
    "zwrócono do uzupełnień",
});

// A day of 2022-2024 in one of the forms the exports write. Times fall in
// office hours, clear of the night hour that daylight saving skips.
std::string DateText(Random& random) {
  const int year = 2022 + static_cast<int>(random.Below(3));
  const int month = 1 + static_cast<int>(random.Below(12));
  const int day = 1 + static_cast<int>(random.Below(28));
  char text[40];
  switch (random.Below(10)) {
    case 0:
    case 1:
    case 2:
      std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
      break;
    case 3:
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year, month,
                    day, 7 + static_cast<int>(random.Below(11)),
                    static_cast<int>(random.Below(60)));
      break;
    case 4:
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:00+01:00",
                    year, month, day, 7 + static_cast<int>(random.Below(11)),
                    static_cast<int>(random.Below(60)));
      break;
    default:
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  }
  return text;
}

const std::string& PickFrom(Random& random,
                            const std::vector<std::string>& pool) {
  return pool[random.Below(pool.size())];
}

std::string Numer(std::size_t i) {
  return "P.1006." + std::to_string(2022 + i % 3) + "." + std::to_string(i + 1);
}

std::string Operat(std::size_t i) {
  return "GKN.6640." + std::to_string(i + 1) + "." +
         std::to_string(2022 + i % 3);
}

// A fixed random order of 0..n-1, so that no file comes sorted.
std::vector<std::size_t> Shuffled(std::size_t n, Random& random) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  for (std::size_t i = n; i > 1; --i)
    std::swap(order[i - 1], order[random.Below(i)]);
  return order;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(1);
  }
}

std::string Zasob(std::size_t n, Random& random) {
  std::string out =
      "NUMER\tOPERAT\tD_PRZYJECIA\tWYKONAWCA\tCEL PRACY\tGMINA\tOBREB\t"
      "UWAGI\r\n";
  std::string previous;
  for (std::size_t i : Shuffled(n, random)) {
    std::string line;
    if (!previous.empty() && random.Chance(1)) {
      // The same operat exported again, in capitals.
      line = previous;
      for (char& c : line)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    } else {
      line = Numer(i) + "\t" + Operat(i) + "\t" + DateText(random) + "\t" +
             PickFrom(random, kContractors) + "\t" +
             PickFrom(random, kPurposes) + "\t" + PickFrom(random, kCommunes) +
             "\t" + std::to_string(1 + random.Below(40)) + "\t" +
             PickFrom(random, kRemarks);
    }
    out += line + "\r\n";
    previous = std::move(line);
  }
  return out;
}

std::string Kontur(std::size_t n, Random& random) {
  std::string out =
      "OPERAT\tDATA_ZATWIERDZENIA\tOBREB\tDZIALKI\tUZYTKOWNIK\tCEL\t"
      "WYKONAWCA\r\n";
  for (std::size_t i : Shuffled(n, random)) {
    std::string operat;
    const std::size_t kind = random.Below(100);
    if (kind < 70) {
      operat = Numer(i);
    } else if (kind < 90) {
      operat = Operat(i);
    } else {
      operat = "P.1006.2021." + std::to_string(i + 1);  // not in the register
    }
    const std::string date = random.Chance(5) ? "" : DateText(random);
    out += operat + "\t" + date + "\t" + std::to_string(1 + random.Below(40)) +
           "\t" + std::to_string(1 + random.Below(900)) + "/" +
           std::to_string(1 + random.Below(9)) + "\tkontur" +
           std::to_string(random.Below(20)) + "\t" +
           PickFrom(random, kPurposes) + "\t" + PickFrom(random, kContractors) +
           "\r\n";
  }
  return out;
}

std::string Ksiega(std::size_t n, Random& random) {
  std::string out =
      "LP\tOPERAT\tB1_2\tB2_1\tB2_2\tB3_4\tKSIEGA_D_DOKUM\tGMINA\tOBREB\t"
      "WYKONAWCA\tCEL PRACY\tUWAGI\r\n";
  std::size_t lp = 0;
  for (std::size_t i : Shuffled(n, random)) {
    // Most surveyed operats are in the register; some are older.
    const std::string operat =
        random.Chance(80) ? Operat(i)
                          : "GKN.6640." + std::to_string(i + 1) + ".2019";
    const bool from_document = random.Chance(20);
    out += std::to_string(++lp) + "\t" + operat + "\t" +
           (random.Chance(30) ? std::to_string(random.Below(200)) : "") + "\t" +
           (from_document ? "x" : "") + "\t\t" +
           (random.Chance(20) ? std::to_string(random.Below(300)) : "") + "\t" +
           (random.Chance(90) ? DateText(random) : "") + "\t" +
           PickFrom(random, kCommunes) + "\t" +
           std::to_string(1 + random.Below(40)) + "\t" +
           PickFrom(random, kContractors) + "\t" + PickFrom(random, kPurposes) +
           "\t" + PickFrom(random, kRemarks) + "\r\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: generate_inputs <n> <folder> [seed]\n";
    return 2;
  }
  const std::size_t n = std::strtoull(argv[1], nullptr, 10);
  const std::string folder = argv[2];
  Random random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  WriteFile(folder + "/zasob.tab", Zasob(n, random));
  WriteFile(folder + "/kontur.tab", Kontur(n, random));
  WriteFile(folder + "/ksiega.tab", Ksiega(n, random));
  return 0;
}
