// The texts the program shows the user: the help and the box captions.
#ifndef LAZARIX_APP_HELP_TEXT_H_
#define LAZARIX_APP_HELP_TEXT_H_

namespace lazarix {

inline constexpr char16_t HelpText[] =
    u"mandatory: -p <process id>\n"
    u"mandatory: -x <exe path>\n"
    u"optional: -a <exe argument>\n"
    u"optional: -c <cmd line>\n"
    u"optional: -t <timeout> (in ms)\n"
    u"optional: -f (force termination)\n"
    u"optional: -d (disable touch)";

inline constexpr char16_t HelpCaption[] = u"Lazarix help";
inline constexpr char16_t ErrorCaption[] = u"Lazarix";

}  // namespace lazarix

#endif  // LAZARIX_APP_HELP_TEXT_H_
