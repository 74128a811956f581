// The reconstruction layer keeps process-wide tables and is not thread-safe, while the
// extension releases the GIL during its work, so that other Python threads run meanwhile. Every
// call into the layer therefore holds one lock, taken after the GIL is released (a thread that
// waits for the lock never holds the GIL, so a fit can take the GIL back between its steps). The
// lock is recursive: a fit's step callback may call the module again on the same thread.
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>

namespace gorx::python {

inline std::recursive_mutex& library_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

/// For its lifetime: the GIL released, the library locked (released in the reverse order).
class library_call {
  public:
    library_call() = default;
    library_call(const library_call&) = delete;
    library_call& operator=(const library_call&) = delete;

  private:
    pybind11::gil_scoped_release nogil_;
    std::lock_guard<std::recursive_mutex> lock_{library_mutex()};
};

} // namespace gorx::python
