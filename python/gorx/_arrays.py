"""Argument checks: every array reaches the extension contiguous, float64 or complex128, with its
shape checked here so that a mistake is reported by name instead of deep inside the library;
numbers are checked for their type and range before pybind11 sees them."""

import math
import numbers
import operator

import numpy as np

_REAL_KINDS = "iuf"  # signed and unsigned integers, floating point
_COMPLEX_KINDS = "iufc"


def _array(name, x):
    try:
        a = np.asarray(x)
    except (ValueError, TypeError) as e:  # ragged nested sequences and the like
        raise ValueError(f"{name} must be an array of numbers: {e}") from None
    if a.dtype.kind not in _COMPLEX_KINDS:
        raise TypeError(f"{name} must hold numbers (float64 or complex128), got dtype {a.dtype}")
    return a


def real(name, x):
    """x as a C-contiguous float64 array; TypeError for complex or non-numeric data."""
    a = _array(name, x)
    if a.dtype.kind not in _REAL_KINDS:
        raise TypeError(f"{name} must be real (float64), got dtype {a.dtype}")
    return np.asarray(a, dtype=np.float64, order="C")


def complex_(name, x):
    """x as a C-contiguous complex128 array."""
    return np.asarray(_array(name, x), dtype=np.complex128, order="C")


def finite_complex(name, x):
    """x as a C-contiguous complex128 array of finite numbers; ValueError for NaN or inf."""
    a = complex_(name, x)
    if not np.all(np.isfinite(a)):
        raise ValueError(f"{name} must be finite (no NaN or inf)")
    return a


def is_real(x):
    """Whether the numeric array x holds real numbers (integer or floating dtype)."""
    return _array("values", x).dtype.kind in _REAL_KINDS


def nodes(theta, phi):
    """theta and phi broadcast to one shape and flattened: (theta, phi, shape)."""
    t = real("theta", theta)
    p = real("phi", phi)
    try:
        shape = np.broadcast_shapes(t.shape, p.shape)
    except ValueError:
        raise ValueError(f"theta and phi must have the same shape (or broadcast to one), got "
                         f"{t.shape} and {p.shape}") from None
    t = np.broadcast_to(t, shape).reshape(-1)
    p = np.broadcast_to(p, shape).reshape(-1)
    return t, p, shape


def same_shape(name, a, shape):
    """a flattened, after checking that it has the nodes' shape."""
    if a.shape != tuple(shape):
        raise ValueError(f"{name} must have the shape of the nodes {tuple(shape)}, got {a.shape}")
    return a.reshape(-1)


def count(name, n, largest=2**31 - 1):
    """A non-negative integer argument (a bandwidth, a number of steps) up to `largest`."""
    if isinstance(n, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, got a bool")
    try:
        value = operator.index(n)
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {type(n).__name__}") from None
    if value < 0:
        raise ValueError(f"{name} must be >= 0, got {value}")
    if value > largest:
        raise ValueError(f"{name} must be at most {largest}, got {value}")
    return value


def number(name, x, *, positive=False):
    """A finite real number (int, float or a NumPy scalar; not a string or a bool), >= 0, or > 0
    with positive=True."""
    if isinstance(x, (bool, np.bool_)) or not isinstance(x, numbers.Real):
        raise TypeError(f"{name} must be a real number, got {type(x).__name__}")
    value = float(x)
    if not math.isfinite(value) or value < 0 or (positive and value == 0):
        raise ValueError(f"{name} must be a finite number {'> 0' if positive else '>= 0'}, "
                         f"got {x!r}")
    return value
