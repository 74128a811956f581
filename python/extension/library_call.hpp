// The extension releases the GIL while the library works, so that other Python threads run
// meanwhile, fits and transforms of other objects among them: the reconstruction layer lets
// distinct objects be used from several threads at once. One object is used by one thread at a
// time: a SphereTransform's calls take its own lock, after the GIL is released (a thread that
// waits for the lock never holds the GIL, so a fit can take the GIL back between its steps).
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>

namespace gorx::python {

/// For its lifetime: the GIL released.
class library_call {
  public:
    library_call() = default;
    library_call(const library_call&) = delete;
    library_call& operator=(const library_call&) = delete;

  private:
    pybind11::gil_scoped_release nogil_;
};

/// For its lifetime: the GIL released and the object's lock held (released in the reverse
/// order), so that the calls on one object run one after the other.
class object_call {
  public:
    explicit object_call(std::mutex& object) : lock_(object) {}
    object_call(const object_call&) = delete;
    object_call& operator=(const object_call&) = delete;

  private:
    pybind11::gil_scoped_release nogil_;
    std::lock_guard<std::mutex> lock_;
};

} // namespace gorx::python
