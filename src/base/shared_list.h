#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace quillmar {

// An immutable list shared by pointer. Records hold their lists this way, and
// two lists are equal only when they are the same list object, as records
// compare their list members. Every default (empty) list is the same one.
template <typename T>
class SharedList {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    SharedList() = default;
    SharedList(std::vector<T> items) // NOLINT(google-explicit-constructor): lists read naturally as values
        : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
    SharedList(std::initializer_list<T> items) : items_(std::make_shared<const std::vector<T>>(items)) {}
    template <typename It>
    SharedList(It first, It last) : items_(std::make_shared<const std::vector<T>>(first, last)) {}

    const std::vector<T>& Items() const { return items_ ? *items_ : Empty(); }
    std::size_t size() const { return Items().size(); }
    bool empty() const { return Items().empty(); }
    const T& operator[](std::size_t index) const { return Items()[index]; }
    const T& at(std::size_t index) const { return Items().at(index); }
    const T& front() const { return Items().front(); }
    const T& back() const { return Items().back(); }
    const_iterator begin() const { return Items().begin(); }
    const_iterator end() const { return Items().end(); }

    // Identity: the same list object (or both the default empty list).
    bool operator==(const SharedList& other) const { return items_ == other.items_; }
    bool SameAs(const SharedList& other) const { return items_ == other.items_; }

private:
    static const std::vector<T>& Empty() {
        static const std::vector<T> empty;
        return empty;
    }

    std::shared_ptr<const std::vector<T>> items_;
};

} // namespace quillmar
