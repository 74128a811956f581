// The extension gorx._gorx: the C++ reconstruction layer for the Python package gorx, which
// checks and flattens the arguments before they get here. Every call releases the GIL while the
// library works; a fit takes it back between steps to run pending signal handlers (Ctrl-C) and
// the caller's callback.
#include "arrays.hpp"
#include "fit_call.hpp"
#include "library_call.hpp"

#include <gorx/reconstruction.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gorx::python {

namespace {

using complex = std::complex<double>;

// Only epsilon and threads are set; the other fields keep the defaults of transform_options. Plain
// C++ values, so it may run with the GIL released, as its callers do.
transform_options transform_with(double eps, int threads) {
    transform_options options;
    options.epsilon = eps;
    options.threads = threads;
    return options;
}

// options arrives by value, a copy of the Python FitOptions object. fit_with installs its on_step
// hook in that copy, so the caller's object is left unchanged and can serve for further fits.
template <class Value>
py::dict run_fit(const real_array& theta, const real_array& phi,
                 const py::array_t<Value, py::array::c_style>& values, fit_options options,
                 const py::object& callback) {
    // fit_with calls this lambda with the GIL released, so it must not touch Python objects: it
    // sees only spans and the options. The spans point into fit_with's node vector and the buffer
    // of values, both alive until fit_with returns.
    return fit_with([](std::span<const node> nodes, std::span<const Value> samples,
                       const fit_options& o) { return gorx::fit(nodes, samples, o); },
                    theta, phi, values, std::move(options), callback);
}

// Each sample type gets a Python name of its own rather than an overload, since a float64 array
// would also convert to complex128. A callback of None passes through to fit_with, which then only
// checks signals between steps.
template <class Value> void def_fit(py::module_& m, const char* name, const char* doc) {
    m.def(name, &run_fit<Value>, doc, py::arg("theta"), py::arg("phi"), py::arg("values"),
          py::arg("options"), py::arg("callback").none(true));
}

// fit_options as a Python object: the package sets its fields by name. Arrays are copied in
// from float64 arrays (the element-wise list conversion of std::vector would be slow for M of
// millions).
template <std::vector<double> fit_options::*member>
void def_vector(py::class_<fit_options>& c, const char* name) {
    // The getter goes from vector to list to a new float64 array, so writing into the returned
    // array does not change the options; the field has to be assigned as a whole. The lambda keeps
    // the pointer `name`, not a copy of the text, so it must outlive the module, as the string
    // literals passed below do.
    c.def_property(
        name, [](const fit_options& o) { return py::array_t<double>(py::cast(o.*member)); },
        [name](fit_options& o, const real_array& a) {
            // flat throws before the assignment, so an array that is not one-dimensional leaves
            // the field's former value in place. An empty array empties the vector.
            const auto values = flat(a, name);
            (o.*member).assign(values.begin(), values.end());
        });
}

// The enums are registered before the class whose fields use them, so that the generated
// signatures show their Python names. The options' on_step is not exposed: fit_with sets it from
// the callback argument.
void def_fit_options(py::module_& m) {
    py::enum_<weighting>(m, "Weighting", "gorx::weighting: the quadrature weights of a fit.")
        .value("automatic", weighting::automatic)
        .value("voronoi", weighting::voronoi)
        .value("none", weighting::none)
        .value("user", weighting::user);
    py::enum_<regularization>(m, "Regularization", "gorx::regularization: the choice of lambda.")
        .value("none", regularization::none)
        .value("fixed", regularization::fixed)
        .value("gcv", regularization::gcv)
        .value("discrepancy", regularization::discrepancy);
    py::class_<fit_options> c(m, "FitOptions",
                              "gorx::fit_options, with the transform's epsilon and threads as "
                              "fields of their own.");
    // `lambda` is a reserved word in Python, hence the trailing underscore, which the result dict
    // of fit_with uses too. epsilon and threads live in the nested transform options and need
    // accessors of their own, as def_readwrite binds only direct members.
    c.def(py::init<>())
        .def_readwrite("bandwidth", &fit_options::bandwidth)
        .def_readwrite("weights", &fit_options::weights)
        .def_readwrite("damping_exponent", &fit_options::damping_exponent)
        .def_readwrite("regularization", &fit_options::regularization)
        .def_readwrite("lambda_", &fit_options::lambda)
        .def_readwrite("penalty", &fit_options::penalty)
        .def_readwrite("tolerance", &fit_options::tolerance)
        .def_readwrite("max_steps", &fit_options::max_steps)
        .def_readwrite("patience", &fit_options::patience)
        .def_readwrite("probes", &fit_options::probes)
        .def_readwrite("seed", &fit_options::seed)
        .def_readwrite("effective_parameters", &fit_options::effective_parameters)
        .def_property(
            "epsilon", [](const fit_options& o) { return o.transform.epsilon; },
            [](fit_options& o, double eps) { o.transform.epsilon = eps; })
        .def_property(
            "threads", [](const fit_options& o) { return o.transform.threads; },
            [](fit_options& o, int threads) { o.transform.threads = threads; });
    // Lengths are not compared with anything on assignment. user_weights is checked against the
    // node count in fit_with, once the nodes are known, and only when the weighting is `user`.
    def_vector<&fit_options::user_weights>(c, "user_weights");
    def_vector<&fit_options::sigma>(c, "sigma");
    def_vector<&fit_options::damping_factors>(c, "damping_factors");
    def_vector<&fit_options::penalty_factors>(c, "penalty_factors");
}

// Shared body of evaluate and evaluate_real: the function pointer picks the library call, and
// Result the dtype of the returned array, complex128 or float64.
template <class Result>
py::array_t<Result> evaluate_at(const complex_array& a, const real_array& theta,
                                const real_array& phi, double eps, int threads,
                                std::vector<Result> (*evaluate)(const coefficients&,
                                                                std::span<const node>,
                                                                const transform_options&)) {
    // Both conversions read NumPy arrays and may raise ValueError, so they come before the GIL is
    // released. They copy, so the library works on memory no Python thread can change. The
    // bandwidth follows from the length: 9 coefficients give root 3, hence N = 2.
    const coefficients c = to_coefficients(a);
    const std::vector<node> nodes = make_nodes(theta, phi);
    std::vector<Result> values;
    {
        // The block ends before to_numpy, which creates Python objects and needs the GIL back. An
        // exception from the library also passes through this destructor, so the GIL is held again
        // when pybind11 translates it.
        const library_call call;
        values = evaluate(c, nodes, transform_with(eps, threads));
    }
    return to_numpy(std::move(values));
}

// A sphere_transform owned by Python: its products take the object's lock (Python threads may
// share one object); made and destroyed while no other thread can reach it.
class transform_object {
  public:
    transform_object(int bandwidth, const real_array& theta, const real_array& phi, double eps,
                     int threads) {
        // Reads the arrays, so it has to precede library_call; the construction after it uses only
        // C++ data.
        const std::vector<node> nodes = make_nodes(theta, phi);
        const library_call call;
        transform_ =
            std::make_unique<sphere_transform>(bandwidth, nodes, transform_with(eps, threads));
    }
    transform_object(const transform_object&) = delete;
    transform_object& operator=(const transform_object&) = delete;
    // The explicit reset frees the transform while the GIL is released. Left to the member's own
    // destructor, it would be freed after `call` had ended, with the GIL held.
    ~transform_object() {
        const library_call call;
        transform_.reset();
    }

    // Takes no lock: the read-only properties use it with the GIL held and do not wait for a
    // product running in another thread.
    const sphere_transform& get() const { return *transform_; }

    // Coefficients in, one value per node out. The input is copied and the output allocated before
    // the lock is taken, so the lock covers the library call alone.
    py::array_t<complex> forward(const complex_array& a) {
        const coefficients c = to_coefficients(a);
        std::vector<complex> values(transform_->node_count());
        {
            const object_call call(mutex_);
            transform_->forward(c, values);
        }
        return to_numpy(std::move(values));
    }

    // The reverse direction: one value per node in, (N+1)^2 packed coefficients out. Unlike the
    // coefficients in forward, the input is viewed and not copied, so the array must stay
    // unmodified by other threads until the call returns.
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
    // Held by pointer so that the constructor can build the nodes first and make the transform
    // after releasing the GIL.
    std::unique_ptr<sphere_transform> transform_;
    // One mutex per object: forward and adjoint on the same object take turns, while different
    // objects run side by side.
    std::mutex mutex_;
};

} // namespace

} // namespace gorx::python

PYBIND11_MODULE(_gorx, m) {
    namespace py = pybind11;
    using namespace gorx::python;
    m.doc() = "The C++ reconstruction layer of gorx; use the package gorx, which checks the "
              "arguments and documents the conventions.";

    // Registers a translator for gorx::error, so library failures surface as Error, while the
    // py::value_error thrown by the argument helpers remains a ValueError.
    py::register_exception<gorx::error>(m, "Error", PyExc_RuntimeError).attr("__doc__") =
        "A failure of the gorx library: invalid nodes (theta outside [0, pi], "
        "non-finite coordinates), non-finite values, sizes or options out of "
        "range. A subclass of RuntimeError.";

    m.attr("max_bandwidth") = gorx::max_bandwidth;
    // Comes before the fit functions, whose signatures mention FitOptions; the type must be known
    // by then to appear under its Python name.
    def_fit_options(m);
    def_fit<std::complex<double>>(m, "fit_complex", "gorx::fit of complex samples.");
    def_fit<double>(m, "fit_real", "gorx::fit of real samples (a real field).");

    m.def(
        "evaluate",
        [](const complex_array& a, const real_array& theta, const real_array& phi, double eps,
           int threads) {
            return evaluate_at<complex>(a, theta, phi, eps, threads, &gorx::evaluate);
        },
        "The expansion at the nodes (complex).", py::arg("coefficients"), py::arg("theta"),
        py::arg("phi"), py::arg("eps"), py::arg("threads"));
    m.def(
        "evaluate_real",
        [](const complex_array& a, const real_array& theta, const real_array& phi, double eps,
           int threads) {
            return evaluate_at<double>(a, theta, phi, eps, threads, &gorx::evaluate_real);
        },
        "The real part of the expansion at the nodes.", py::arg("coefficients"), py::arg("theta"),
        py::arg("phi"), py::arg("eps"), py::arg("threads"));

    m.def(
        "voronoi_weights",
        [](const real_array& theta, const real_array& phi, int threads) {
            const std::vector<gorx::node> nodes = make_nodes(theta, phi);
            gorx::weights_result result;
            {
                // result is declared outside this block because it must outlive it: the tuple
                // below is built with the GIL held again, taking over the weights without a copy.
                const library_call call;
                result = gorx::voronoi_weights(nodes, threads);
            }
            return py::make_tuple(to_numpy(std::move(result.weights)), result.warning);
        },
        "Voronoi-area weights of the nodes and the library's warning.", py::arg("theta"),
        py::arg("phi"), py::arg("threads"));

    // The properties go through get(), as transform_object has no accessors of its own; the two
    // products are bound directly, since they do the locking.
    py::class_<transform_object>(m, "SphereTransform",
                                 "gorx::sphere_transform: the spherical Fourier transform of one "
                                 "bandwidth at fixed nodes.")
        .def(py::init<int, const real_array&, const real_array&, double, int>(),
             py::arg("bandwidth"), py::arg("theta"), py::arg("phi"), py::arg("eps"),
             py::arg("threads"))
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
}
