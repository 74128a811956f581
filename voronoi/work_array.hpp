// Work arrays of the weight block: storage from gorx_malloc, released when it goes out of scope,
// whatever the path.
#pragma once

#include <gorx/util.hpp>

#include <cstdint>
#include <memory>

namespace gorx::voronoi {

struct Release {
    void operator()(void* p) const { gorx_free(p); }
};
template <class T> using Work = std::unique_ptr<T[], Release>;
template <class T> Work<T> work(std::int64_t count) {
    return Work<T>(gorx_alloc<T>(count));
}

} // namespace gorx::voronoi
