#pragma once

#include <QString>

namespace quillmar {

// Masks secrets and SQL Server row values in free text before it leaves the
// program's control (log lines, crash reports, model context, alert errors).
// Pure functions; the expressions are built once per process and may be used
// from any thread.
class SecretScrubber {
public:
    // Secrets become "***", then row values are hidden as WithoutSqlValues
    // does. A null or empty text gives "".
    static QString Scrub(const QString& text);

    // Hides the values SQL Server quotes in duplicate-key, truncation and
    // conversion messages. A null text is refused (ArgumentMissingError
    // naming "text"); the empty text gives "".
    static QString WithoutSqlValues(const QString& text);
};

// The SQL-access layer's name for the row-value filter; callers pass a SQL
// Server error's message.
class SqlErrors {
public:
    static QString WithoutValues(const QString& text) { return SecretScrubber::WithoutSqlValues(text); }
};

} // namespace quillmar
