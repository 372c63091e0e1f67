/*
 * Classifies UTF-16 units by fixed tables instead of the C locale: one space test, and a case
 * mapping that moves letters by 0x20.
 */
#include "platform/wide_ctype.h"

namespace lazarix {

bool IsWideSpace(WCHAR c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The run of spaces from 0x2000 to 0x200A is tested as a range instead of eleven cases.
      return c >= 0x2000 && c <= 0x200A;
  }
}

WCHAR WideToLower(WCHAR c) {
  // Latin-1 capitals lie 0x20 below their small letters, as ASCII's do, so one offset serves both;
  // the unit excluded inside the range maps to itself.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return static_cast<WCHAR>(c + 0x20);
  return c;
}

WCHAR WideToUpper(WCHAR c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
    return static_cast<WCHAR>(c - 0x20);
  return c;
}

}  // namespace lazarix
