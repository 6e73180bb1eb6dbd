#pragma once

#include <QDebug>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace quillmar::tds {

// A password or token: read-only once made, its characters wiped from memory
// when the last copy goes, and never printed (its text form is "***").
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(QStringView text);

    bool IsEmpty() const { return !buffer_ || buffer_->chars.empty(); }
    qsizetype Length() const { return buffer_ ? qsizetype(buffer_->chars.size()) : 0; }
    // The characters, for the one place that must encode them.
    const char16_t* Data() const { return buffer_ ? buffer_->chars.data() : nullptr; }

    QString ToString() const { return QStringLiteral("***"); }
    bool operator==(const SecretText& other) const;

private:
    struct Buffer {
        std::vector<char16_t> chars;
        ~Buffer();
    };
    std::shared_ptr<const Buffer> buffer_;
};

inline QDebug operator<<(QDebug debug, const SecretText&) { return debug << "***"; }

} // namespace quillmar::tds
