#include "Dovel/Shared/ActionOrder.hpp"

#include <algorithm>
#include <string_view>

namespace dovel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `a` reads before `b`: runs of digits by the number they write
// ("c2" before "c10"), everything else byte by byte; ids that read alike
// ("c01", "c1") byte by byte, so that no two ids tie.
bool readsBefore(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      auto numberEnd = [](std::string_view text, std::size_t start) {
        while (start < text.size() && isDigit(text[start])) ++start;
        return start;
      };
      auto skipZeros = [](std::string_view text, std::size_t start, std::size_t end) {
        while (start + 1 < end && text[start] == '0') ++start;
        return start;
      };
      const auto aEnd = numberEnd(a, i);
      const auto bEnd = numberEnd(b, j);
      const auto aDigits = a.substr(skipZeros(a, i, aEnd), aEnd - skipZeros(a, i, aEnd));
      const auto bDigits = b.substr(skipZeros(b, j, bEnd), bEnd - skipZeros(b, j, bEnd));
      if (aDigits.size() != bDigits.size()) return aDigits.size() < bDigits.size();
      if (aDigits != bDigits) return aDigits < bDigits;
      i = aEnd;
      j = bEnd;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  if (i < a.size() || j < b.size()) return j < b.size();
  return a < b;
}

}  // namespace

std::vector<ActionDefinition> sortedByActionId(std::vector<ActionDefinition> actions) {
  std::sort(actions.begin(), actions.end(),
            [](const ActionDefinition& a, const ActionDefinition& b) { return readsBefore(a.actionId, b.actionId); });
  return actions;
}

}  // namespace dovel
