#include "tds/secret_text.h"

#include <openssl/crypto.h>

#include <cstring>

namespace quillmar::tds {

SecretText::SecretText(QStringView text) {
    auto buffer = std::make_shared<Buffer>();
    buffer->chars.assign(text.utf16(), text.utf16() + text.size());
    buffer_ = std::move(buffer);
}

SecretText::Buffer::~Buffer() {
    if (!chars.empty()) OPENSSL_cleanse(chars.data(), chars.size() * sizeof(char16_t));
}

bool SecretText::operator==(const SecretText& other) const {
    if (Length() != other.Length()) return false;
    if (Length() == 0) return true;
    return CRYPTO_memcmp(Data(), other.Data(), size_t(Length()) * sizeof(char16_t)) == 0;
}

} // namespace quillmar::tds
