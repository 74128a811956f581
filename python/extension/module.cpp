// The extension gorx._gorx: the C++ reconstruction layer for the Python package gorx, which
// checks and flattens the arguments before they get here. Every call releases the GIL while the
// library works; a fit takes it back between steps to run pending signal handlers (Ctrl-C) and
// the caller's callback.
#include "arrays.hpp"
#include "library_call.hpp"

#include <gorx/reconstruction.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gorx::python {

namespace {

using complex = std::complex<double>;

int to_int(std::int64_t v, const char* name) {
    if (v < 0 || v > std::numeric_limits<int>::max())
        throw py::value_error(std::string(name) + " must be from 0 to " +
                              std::to_string(std::numeric_limits<int>::max()) + ", got " +
                              std::to_string(v));
    return static_cast<int>(v);
}

transform_options transform_with(double eps) {
    transform_options options;
    options.epsilon = eps;
    return options;
}

// The arguments of a fit as the package passes them: modes "auto", "voronoi", "none", "user"
// for the weights and "auto", "exponent", "user" for the damping.
struct fit_arguments {
    std::int64_t bandwidth;
    std::string weight_mode;
    std::optional<real_array> weights;
    std::string damping_mode;
    std::optional<real_array> damping;
    double exponent;
    std::int64_t max_steps;
    std::int64_t patience;
    double tol;
    double eps;
};

fit_options make_options(const fit_arguments& args, std::size_t sample_count) {
    fit_options options;
    options.bandwidth = to_int(args.bandwidth, "bandwidth");
    options.max_steps = to_int(args.max_steps, "max_steps");
    options.patience = to_int(args.patience, "patience");
    options.tolerance = args.tol;
    options.transform = transform_with(args.eps);
    if (args.weight_mode == "auto") {
        options.weights = weighting::automatic;
    } else if (args.weight_mode == "voronoi") {
        options.weights = weighting::voronoi;
    } else if (args.weight_mode == "none") {
        options.weights = weighting::none;
    } else if (args.weight_mode == "user" && args.weights) {
        const auto w = flat(*args.weights, "weights");
        if (w.size() != sample_count)
            throw py::value_error("weights must have one value per sample (" +
                                  std::to_string(sample_count) + "), got " +
                                  std::to_string(w.size()));
        options.weights = weighting::user;
        options.user_weights.assign(w.begin(), w.end());
    } else {
        throw py::value_error("unknown weight mode \"" + args.weight_mode + "\"");
    }
    if (args.damping_mode == "exponent") {
        options.damping_exponent = args.exponent;
    } else if (args.damping_mode == "user" && args.damping) {
        const auto d = flat(*args.damping, "damping");
        options.damping_factors.assign(d.begin(), d.end());
    } else if (args.damping_mode != "auto") {
        throw py::value_error("unknown damping mode \"" + args.damping_mode + "\"");
    }
    return options;
}

// gorx::fit without the GIL. `callback(steps, residual)` runs after every step; a true result
// stops the fit, and an exception in it, or raised by a signal handler (KeyboardInterrupt),
// stops the fit and propagates once the library has returned and released its resources.
template <class Value>
py::tuple run_fit(const real_array& theta, const real_array& phi,
                  const py::array_t<Value, py::array::c_style>& values, const fit_arguments& args,
                  const py::object& callback) {
    const std::vector<node> nodes = make_nodes(theta, phi);
    const auto samples = flat(values, "values");
    if (samples.size() != nodes.size())
        throw py::value_error("values must have one value per node (" +
                              std::to_string(nodes.size()) + "), got " +
                              std::to_string(samples.size()));
    fit_options options = make_options(args, nodes.size());
    std::optional<py::error_already_set> failure;
    options.on_step = [&](int steps, double residual) {
        py::gil_scoped_acquire gil;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (callback.is_none()) return true;
            const py::object answer = callback(steps, residual);
            const int stop = PyObject_IsTrue(answer.ptr());
            if (stop < 0) throw py::error_already_set();
            return stop == 0;
        } catch (py::error_already_set& e) {
            failure.emplace(std::move(e));
            return false;
        }
    };
    fit_result result;
    {
        const library_call call;
        result = gorx::fit(nodes, samples, options);
    }
    if (failure) throw std::move(*failure);
    py::object weights = py::none();
    if (!result.weights.empty()) weights = to_numpy(std::move(result.weights));
    return py::make_tuple(to_numpy(std::move(result.coefficients)),
                          to_numpy(std::move(result.residuals)), result.steps, result.best_step,
                          result.converged, std::move(weights), result.warning);
}

template <class Value> void def_fit(py::module_& m, const char* name, const char* doc) {
    m.def(
        name,
        [](const real_array& theta, const real_array& phi,
           const py::array_t<Value, py::array::c_style>& values, std::int64_t bandwidth,
           std::string weight_mode, std::optional<real_array> weights, std::string damping_mode,
           std::optional<real_array> damping, double exponent, std::int64_t max_steps,
           std::int64_t patience, double tol, double eps, const py::object& callback) {
            const fit_arguments args{bandwidth,
                                     std::move(weight_mode),
                                     std::move(weights),
                                     std::move(damping_mode),
                                     std::move(damping),
                                     exponent,
                                     max_steps,
                                     patience,
                                     tol,
                                     eps};
            return run_fit<Value>(theta, phi, values, args, callback);
        },
        doc, py::arg("theta"), py::arg("phi"), py::arg("values"), py::arg("bandwidth"),
        py::arg("weight_mode"), py::arg("weights").none(true), py::arg("damping_mode"),
        py::arg("damping").none(true), py::arg("exponent"), py::arg("max_steps"),
        py::arg("patience"), py::arg("tol"), py::arg("eps"), py::arg("callback").none(true));
}

template <class Result>
py::array_t<Result>
evaluate_at(const complex_array& a, const real_array& theta, const real_array& phi, double eps,
            std::vector<Result> (*evaluate)(const coefficients&, std::span<const node>,
                                            const transform_options&)) {
    const coefficients c = to_coefficients(a);
    const std::vector<node> nodes = make_nodes(theta, phi);
    std::vector<Result> values;
    {
        const library_call call;
        values = evaluate(c, nodes, transform_with(eps));
    }
    return to_numpy(std::move(values));
}

// A sphere_transform owned by Python: its products take the object's lock (Python threads may
// share one object); made and destroyed while no other thread can reach it.
class transform_object {
  public:
    transform_object(std::int64_t bandwidth, const real_array& theta, const real_array& phi,
                     double eps) {
        const std::vector<node> nodes = make_nodes(theta, phi);
        const int N = to_int(bandwidth, "bandwidth");
        const library_call call;
        transform_ = std::make_unique<sphere_transform>(N, nodes, transform_with(eps));
    }
    transform_object(const transform_object&) = delete;
    transform_object& operator=(const transform_object&) = delete;
    ~transform_object() {
        const library_call call;
        transform_.reset();
    }

    const sphere_transform& get() const { return *transform_; }

    py::array_t<complex> forward(const complex_array& a) {
        const coefficients c = to_coefficients(a);
        std::vector<complex> values(transform_->node_count());
        {
            const object_call call(mutex_);
            transform_->forward(c, values);
        }
        return to_numpy(std::move(values));
    }

    py::array_t<complex> adjoint(const complex_array& f) {
        const auto values = flat(f, "values");
        coefficients c(transform_->bandwidth());
        {
            const object_call call(mutex_);
            transform_->adjoint(values, c);
        }
        return to_numpy(std::move(c));
    }

  private:
    std::unique_ptr<sphere_transform> transform_;
    std::mutex mutex_;
};

// Seconds per call of gorx::fit itself on prepared nodes and values, for the benchmark that
// measures what the module adds to it.
std::vector<double> time_fit(const real_array& theta, const real_array& phi,
                             const complex_array& values, std::int64_t bandwidth, int repeats) {
    const std::vector<node> nodes = make_nodes(theta, phi);
    const auto samples = flat(values, "values");
    fit_options options;
    options.bandwidth = to_int(bandwidth, "bandwidth");
    std::vector<double> seconds;
    const library_call call;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const fit_result result = gorx::fit(nodes, samples, options);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        seconds.push_back(elapsed.count());
    }
    return seconds;
}

} // namespace

} // namespace gorx::python

PYBIND11_MODULE(_gorx, m) {
    namespace py = pybind11;
    using namespace gorx::python;
    m.doc() = "The C++ reconstruction layer of gorx; use the package gorx, which checks the "
              "arguments and documents the conventions.";

    py::register_exception<gorx::error>(m, "Error", PyExc_RuntimeError).attr("__doc__") =
        "A failure of the gorx library: invalid nodes (theta outside [0, pi], "
        "non-finite coordinates), non-finite values, sizes or options out of "
        "range. A subclass of RuntimeError.";

    def_fit<std::complex<double>>(m, "fit_complex", "gorx::fit of complex samples.");
    def_fit<double>(m, "fit_real", "gorx::fit of real samples (a real field).");

    m.def(
        "evaluate",
        [](const complex_array& a, const real_array& theta, const real_array& phi, double eps) {
            return evaluate_at<complex>(a, theta, phi, eps, &gorx::evaluate);
        },
        "The expansion at the nodes (complex).", py::arg("coefficients"), py::arg("theta"),
        py::arg("phi"), py::arg("eps"));
    m.def(
        "evaluate_real",
        [](const complex_array& a, const real_array& theta, const real_array& phi, double eps) {
            return evaluate_at<double>(a, theta, phi, eps, &gorx::evaluate_real);
        },
        "The real part of the expansion at the nodes.", py::arg("coefficients"), py::arg("theta"),
        py::arg("phi"), py::arg("eps"));

    m.def(
        "voronoi_weights",
        [](const real_array& theta, const real_array& phi) {
            const std::vector<gorx::node> nodes = make_nodes(theta, phi);
            gorx::weights_result result;
            {
                const library_call call;
                result = gorx::voronoi_weights(nodes);
            }
            return py::make_tuple(to_numpy(std::move(result.weights)), result.warning);
        },
        "Voronoi-area weights of the nodes and the library's warning.", py::arg("theta"),
        py::arg("phi"));

    py::class_<transform_object>(m, "SphereTransform",
                                 "gorx::sphere_transform: the spherical Fourier transform of one "
                                 "bandwidth at fixed nodes.")
        .def(py::init<std::int64_t, const real_array&, const real_array&, double>(),
             py::arg("bandwidth"), py::arg("theta"), py::arg("phi"), py::arg("eps"))
        .def_property_readonly("bandwidth",
                               [](const transform_object& t) { return t.get().bandwidth(); })
        .def_property_readonly("node_count",
                               [](const transform_object& t) { return t.get().node_count(); })
        .def_property_readonly("fast", [](const transform_object& t) { return t.get().fast(); })
        .def_property_readonly("cutoff", [](const transform_object& t) { return t.get().cutoff(); })
        .def_property_readonly("threshold",
                               [](const transform_object& t) { return t.get().threshold(); })
        .def("forward", &transform_object::forward, py::arg("coefficients"))
        .def("adjoint", &transform_object::adjoint, py::arg("values"));

    m.def("_time_fit", &time_fit, "Seconds per gorx::fit call (automatic options), for benchmarks.",
          py::arg("theta"), py::arg("phi"), py::arg("values"), py::arg("bandwidth"),
          py::arg("repeats"));
}
