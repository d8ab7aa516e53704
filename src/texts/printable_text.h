#pragma once
// Text from outside (arguments, file names, file contents, port names) as a message may show
// it: control characters and bytes that are not UTF-8 are written as \xNN, so that a newline
// cannot forge a second line in a log or the journal and an escape sequence cannot reach the
// terminal. Printable UTF-8 stays as it is, backslashes too (a DOS-style name such as
// ..\prog is shown as typed).

#include <string>
#include <string_view>

namespace texts {

std::string PrintableText(std::string_view text);

// The same with each backslash written as \x5C too, so that the text can be read back
// exactly (the port names from a settings file).
std::string UnambiguousText(std::string_view text);

// True when text holds a byte that PrintableText escapes.
bool HasUnprintable(std::string_view text);

}  // namespace texts
