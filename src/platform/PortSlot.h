#pragma once
// Holder of one process-wide port instance: installed at start-up (the real one in the
// program, a simulated one in tests) and registered with the other shared instances.
#include <memory>

#include "base/SharedInstance.h"

namespace quillon::platform {

template <typename T>
class PortSlot : public SharedSlot<T> {
public:
    using SharedSlot<T>::SharedSlot;
    void set(std::shared_ptr<T> instance) { this->reset(std::move(instance)); }
};

}  // namespace quillon::platform
