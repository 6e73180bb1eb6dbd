#include "desktop/sliced_incubation.h"

namespace quillmar::desktop {

SlicedIncubation::SlicedIncubation(std::chrono::milliseconds slice, QObject* parent)
    : QObject(parent), slice_(slice) {
    // Every turn while something is being made; the turn's other work first.
    turn_.setInterval(0);
    QObject::connect(&turn_, &QTimer::timeout, this, [this] {
        incubateFor(int(slice_.count()));
        if (incubatingObjectCount() == 0) turn_.stop();
    });
}

void SlicedIncubation::incubatingObjectCountChanged(int count) {
    if (count > 0 && !turn_.isActive()) turn_.start();
    else if (count == 0) turn_.stop();
}

} // namespace quillmar::desktop
