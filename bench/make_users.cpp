// Writes a user file of N 256-byte records whose telephone fields repeat at a given rate:
//   make_users <records> <output> [percent-repeated=2] [seed=1]
// A repeated record takes the number of an earlier record, so the pairs grow with the rate.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_users <records> <output> [percent-repeated] [seed]\n");
    return 2;
  }
  long long records = std::atoll(argv[1]);
  double repeated = argc > 3 ? std::atof(argv[3]) / 100.0 : 0.02;
  unsigned seed = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::vector<unsigned long long> numbers;
  numbers.reserve(static_cast<std::size_t>(records));
  std::string record(256, ' ');
  std::vector<char> block;
  block.reserve(256 * 4096);
  for (long long k = 0; k < records; ++k) {
    unsigned long long number;
    if (!numbers.empty() && chance(random) < repeated) {
      number = numbers[random() % numbers.size()];
    } else {
      // Distinct by construction: k itself is spread over the last seven digits.
      number = 2000000000ULL + static_cast<unsigned long long>(k) * 7919ULL % 8000000000ULL;
    }
    numbers.push_back(number);
    char phone[16];
    std::snprintf(phone, sizeof phone, " %03llu-%03llu-%04llu", number / 10000000ULL % 1000,
                  number / 10000ULL % 1000, number % 10000ULL);
    for (std::size_t i = 0; i < record.size(); ++i)
      record[i] = static_cast<char>('A' + (k + i) % 26);
    record.replace(78, 13, phone, 13);
    block.insert(block.end(), record.begin(), record.end());
    if (block.size() >= 256 * 4096) {
      std::fwrite(block.data(), 1, block.size(), out);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
