#pragma once

#include <QString>

namespace quillmar::alerts {

// Texts from project files end up in command lines that users copy into a
// shell; these keep such a text one word with no expansion.
namespace ShellWords {

// The text as it is when it holds only characters no shell treats specially,
// else in single quotes (a quote inside written as '\'').
QString Quote(const QString& text);

// The text in double quotes when nothing in it expands there, else as Quote
// gives it.
QString DoubleQuote(const QString& text);

} // namespace ShellWords

} // namespace quillmar::alerts
