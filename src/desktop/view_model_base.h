#pragma once

#include <QObject>

#include <utility>

namespace quillmar::desktop {

// The base of every view model: an observable object whose setters change a
// value and then raise its change signal, only when the value differs.
class ViewModelBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    // Stores `value` in `field` and emits `signal` (a no-argument signal of
    // the derived class) when they differ. True when something changed.
    template <typename T, typename U, typename Derived>
    bool SetField(T& field, U&& value, void (Derived::*signal)()) {
        if (field == value) return false;
        field = std::forward<U>(value);
        (static_cast<Derived*>(this)->*signal)();
        return true;
    }
};

} // namespace quillmar::desktop
