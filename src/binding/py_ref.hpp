#pragma once
// An owning reference to a Python object, so that no error path needs a hand-written DECREF.
// Every function here must be called with the GIL held.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace velt::binding {

class PyRef {
public:
  PyRef() = default;
  // Takes over a new (owned) reference; a null pointer is an empty reference.
  static PyRef steal(PyObject *o) noexcept { return PyRef(o); }
  // Adds a reference to a borrowed one.
  static PyRef borrow(PyObject *o) noexcept {
    Py_XINCREF(o);
    return PyRef(o);
  }

  PyRef(const PyRef &) = delete;
  PyRef &operator=(const PyRef &) = delete;
  PyRef(PyRef &&other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  PyRef &operator=(PyRef &&other) noexcept {
    if (this != &other) {
      PyObject *old = std::exchange(obj_, std::exchange(other.obj_, nullptr));
      Py_XDECREF(old);
    }
    return *this;
  }
  ~PyRef() { Py_XDECREF(obj_); }

  [[nodiscard]] PyObject *get() const noexcept { return obj_; }
  // Hands the reference to the caller (e.g. as a function's return value).
  [[nodiscard]] PyObject *release() noexcept { return std::exchange(obj_, nullptr); }
  explicit operator bool() const noexcept { return obj_ != nullptr; }

private:
  explicit PyRef(PyObject *o) noexcept : obj_(o) {}
  PyObject *obj_ = nullptr;
};

} // namespace velt::binding
