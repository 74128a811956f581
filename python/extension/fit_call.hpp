// The extension's fit call, shared by gorx._gorx (gorx::fit) and gorx._gorx_mpi (the
// distributed fit): arguments in, the GIL released around the library, the step callback and
// pending signals between steps, the result as a dict of NumPy arrays and numbers.
#pragma once

#include "arrays.hpp"
#include "library_call.hpp"

#include <gorx/reconstruction.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace gorx::python {

// A fit without the GIL: `fit(nodes, samples, options)` is gorx::fit or a fit in parts.
// `callback(steps, residual)` runs after every step; a true result stops the fit, and an exception
// in it, or raised by a signal handler (KeyboardInterrupt), stops the fit and propagates once the
// library has returned and released its resources. Returns fit_result's fields by name (the stop
// reason as its string), arrays without copies.
template <class Fit, class Value>
py::dict fit_with(Fit&& fit, const real_array& theta, const real_array& phi,
                  const py::array_t<Value, py::array::c_style>& values, fit_options options,
                  const py::object& callback) {
    const std::vector<node> nodes = make_nodes(theta, phi);
    const auto samples = flat(values, "values");
    if (samples.size() != nodes.size())
        throw py::value_error("values must have one value per node (" +
                              std::to_string(nodes.size()) + "), got " +
                              std::to_string(samples.size()));
    if (options.weights == weighting::user && options.user_weights.size() != nodes.size())
        throw py::value_error("weights must have one value per sample (" +
                              std::to_string(nodes.size()) + "), got " +
                              std::to_string(options.user_weights.size()));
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
        result = fit(std::span<const node>(nodes), samples, options);
    }
    if (failure) throw std::move(*failure);
    py::dict out;
    out["weights"] = py::none();
    if (!result.weights.empty()) out["weights"] = to_numpy(std::move(result.weights));
    out["coefficients"] = to_numpy(std::move(result.coefficients));
    out["residuals"] = to_numpy(std::move(result.residuals));
    out["relative_residuals"] = to_numpy(std::move(result.relative_residuals));
    out["steps"] = result.steps;
    out["total_steps"] = result.total_steps;
    out["best_step"] = result.best_step;
    out["converged"] = result.converged;
    out["stop_reason"] = to_string(result.stop);
    out["message"] = result.message;
    out["tolerance"] = result.tolerance;
    out["epsilon"] = result.epsilon;
    out["least_squares"] = result.least_squares;
    out["lambda_"] = result.lambda;
    out["effective_parameters"] = result.effective_parameters;
    out["lambda_path"] = to_numpy(std::move(result.lambda_path));
    out["criterion_path"] = to_numpy(std::move(result.criterion_path));
    out["warning"] = result.warning;
    return out;
}

} // namespace gorx::python
