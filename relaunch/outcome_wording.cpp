#include "relaunch/outcome_wording.h"

namespace lazarix {

TextBuilder& AddDuration(TextBuilder& text, DWORD milliseconds) {
  if (milliseconds == INFINITE) return text.Add("no limit");
  return text.Number(milliseconds).Add(" ms");
}

TextBuilder& AddProcessEnd(TextBuilder& text, DWORD milliseconds,
                           const ProcessEnd& end) {
  AddDuration(text.Add("ended within "), milliseconds);
  if (end.signalled) return text.Add(", killed by signal ").Number(end.value);
  return text.Add(" with exit code ").Number(end.value);
}

TextBuilder& AddLaunchError(TextBuilder& text, DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return text.Add("not found");
    case ERROR_ACCESS_DENIED:
      return text.Add("permission denied");
    case ERROR_BAD_EXE_FORMAT:
      return text.Add("not an executable format");
    case ERROR_SHARING_VIOLATION:
      return text.Add("the file is in use");
    case ERROR_NOT_ENOUGH_MEMORY:
      return text.Add("not enough memory");
    case ERROR_BAD_ARGUMENTS:
      return text.Add(
          "a word cannot pass exactly through cmd to the batch "
          "file");
    case ERROR_TOO_MANY_OPEN_FILES:
      return text.Add("too many open files");
    case ERROR_THIS_PROGRAM:
      return text.Add(
          "it is Lazarix itself, which would start without a "
          "request");
    case ERROR_NO_PROC_SLOTS:
      return text.Add("too many processes (the process limit is reached)");
    default:
      return text.Add("error ").Number(error);
  }
}

TextBuilder& AddInterpreterFault(TextBuilder& text,
                                 std::u16string_view interpreter, DWORD error) {
  text.Add("its interpreter ").Quoted(interpreter);
  if (error == ERROR_FILE_NOT_FOUND) return text.Add(" was not found");
  return AddLaunchError(text.Add(" cannot be started: "), error);
}

TextBuilder& AddCheckResult(TextBuilder& text, std::u16string_view executable,
                            const LaunchPlan& plan) {
  text.Quoted(executable);
  if (plan.error() != ERROR_SUCCESS && !plan.interpreter().empty())
    return AddInterpreterFault(text.Add(": "), plan.interpreter(),
                               plan.error());
  if (plan.error() == ERROR_SUCCESS)
    return text.Add(" found at ").Quoted(plan.found());
  if (plan.error() == ERROR_FILE_NOT_FOUND) return text.Add(" not found");
  return AddLaunchError(text.Add(" cannot be started: "), plan.error());
}

TextBuilder& AddRefusal(TextBuilder& text, const RelaunchRequest& request,
                        const LaunchRefusal& refusal) {
  if (refusal.word != 0 && refusal.word < request.argument_words.size())
    text.Quoted(request.argument_words[refusal.word].view()).Add(" ");
  return text.Add(refusal.reason);
}

TextBuilder& AddCannotRun(TextBuilder& text, const RelaunchRequest& request,
                          DWORD error, const LaunchRefusal& word_refusal) {
  if (error != ERROR_BAD_ARGUMENTS) return AddLaunchError(text, error);
  if (word_refusal.reason != nullptr) {
    text.Add("argument word ").Number(word_refusal.word).Add(" ");
    return AddRefusal(text, request, word_refusal);
  }
  return text.Add(
      "the batch file's path holds '%', or its command line is longer than "
      "the 8191 characters cmd reads");
}

}  // namespace lazarix
