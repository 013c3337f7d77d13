// The edge of the C interface: nothing thrown inside crosses it.
#pragma once

#include <utility>

namespace lumacord::capi {

// Runs body and returns its result, or `failure` when it throws anything.
template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

// The same for a body without a result.
template <typename Body>
void GuardedVoid(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace lumacord::capi
