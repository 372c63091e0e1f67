#include "options/option_sighting.h"

#include <optional>

namespace lazarix {
namespace {

constexpr char16_t kSpace = u' ';
constexpr char16_t kIntroducers[] = {u'-', u'/'};

// Lowest k >= from with command[k] == ' ' and command[k + 1] == introducer.
std::optional<std::size_t> Find(const WideText& command, char16_t introducer,
                                std::size_t from) {
  for (std::size_t k = from; k + 1 < command.size(); ++k) {
    if (command[k] == kSpace && command[k + 1] == introducer) return k;
  }
  return std::nullopt;
}

// The letter's two forms, asked of the platform once per question.
struct LetterForms {
  char16_t lower;
  char16_t upper;

  bool Matches(char16_t c) const { return c == lower || c == upper; }
};

LetterForms FormsOf(Platform& platform, char16_t letter) {
  const char16_t lower = platform.towlower(letter);
  return {lower, platform.towupper(lower)};
}

bool IsWhiteSpace(Platform& platform, char16_t c) {
  return platform.iswctype(c, CT_SPACE) != 0;
}

// The next " <introducer><letter>" at or after `from`: the position of its
// space.
std::optional<std::size_t> FindLetter(const WideText& command,
                                      const LetterForms& forms,
                                      char16_t introducer, std::size_t from) {
  while (const auto k = Find(command, introducer, from)) {
    if (*k + 2 >= command.size()) break;
    if (forms.Matches(command[*k + 2])) return k;
    from = *k + 2;
  }
  return std::nullopt;
}

}  // namespace

ValueSighting SightOptionValue(Platform& platform, const WideText& command,
                               char16_t letter) {
  ValueSighting sighting;
  const LetterForms forms = FormsOf(platform, letter);
  const std::size_t n = command.size();
  for (const char16_t introducer : kIntroducers) {
    std::size_t from = 0;
    while (const auto k = FindLetter(command, forms, introducer, from)) {
      std::size_t j = *k + 3;
      if (command[j] != kSpace) {
        from = j;
        continue;
      }
      while (IsWhiteSpace(platform, command[j])) {
        if (++j >= n) return sighting;
      }
      // A candidate that begins with the introducer is the next option, not
      // a value: this introducer yields nothing, later occurrences included.
      if (command[j] == introducer) {
        sighting.refused_at[sighting.refused_count] = *k + 1;
        sighting.refused_introducer[sighting.refused_count] = introducer;
        ++sighting.refused_count;
        break;
      }
      std::size_t last = j;
      for (std::size_t m = j; m < n; ++m) {
        if (command[m] == kSpace && command[m + 1] == introducer) break;
        if (!IsWhiteSpace(platform, command[m])) last = m;
      }
      sighting.found = true;
      sighting.introducer = introducer;
      sighting.option_at = *k + 1;
      sighting.begin = j;
      sighting.end = last + 1;
      return sighting;
    }
  }
  return sighting;
}

FlagSighting SightOptionFlag(Platform& platform, const WideText& command,
                             char16_t letter) {
  FlagSighting sighting;
  const LetterForms forms = FormsOf(platform, letter);
  const std::size_t n = command.size();
  for (const char16_t introducer : kIntroducers) {
    std::size_t from = 0;
    while (const auto k = FindLetter(command, forms, introducer, from)) {
      const std::size_t j = *k + 3;
      if (j >= n || command[j] == kSpace) {
        sighting.found = true;
        sighting.introducer = introducer;
        sighting.at = *k + 1;
        return sighting;
      }
      from = j;
    }
  }
  return sighting;
}

}  // namespace lazarix
