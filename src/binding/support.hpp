#pragma once
// What every part of the extension module shares: the per-module state, the boxing of C++
// values into Python objects, text conversion, C++ exception translation and the bridge to the
// enumerations of velt._enums. Everything here runs with the GIL held.
#include "binding/py_ref.hpp"

#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velt {
struct ValidationReport;
struct SafetyLimits;
} // namespace velt

namespace velt::binding {

// The classes and exceptions live in the module's state rather than in C globals, so that each
// (sub)interpreter that imports the module has its own.
struct ModuleState {
  PyTypeObject *validation_report_type = nullptr;
  PyTypeObject *validation_failure_type = nullptr;
  PyTypeObject *pdf_document_type = nullptr;
  PyTypeObject *pdf_object_id_type = nullptr;
  PyTypeObject *validation_counts_type = nullptr;
  PyTypeObject *validation_check_counts_type = nullptr;
  PyTypeObject *safety_limits_type = nullptr;
  PyObject *validation_error = nullptr;
  PyObject *parse_error = nullptr;
  PyObject *safety_limit_error = nullptr;
  PyObject *profile_error = nullptr;
};

[[nodiscard]] ModuleState *module_state(PyObject *module);
// The state of the module that created a class of this module.
[[nodiscard]] ModuleState *type_state(PyTypeObject *type);

// A C++ value inside a Python object. The value is constructed by move after the object is
// allocated and destroyed in the dealloc slot.
template <class T> struct Boxed {
  PyObject ob_base; // what PyObject_HEAD expands to
  T value;
};

template <class T> [[nodiscard]] T &unbox(PyObject *self) {
  return reinterpret_cast<Boxed<T> *>(self)->value;
}

// A new instance of `type` holding `value`. Moving the records is noexcept, so nothing can throw
// between the allocation and the construction.
template <class T> [[nodiscard]] PyObject *box(PyTypeObject *type, T &&value) {
  static_assert(std::is_nothrow_move_constructible_v<std::remove_cvref_t<T>>);
  PyObject *self = type->tp_alloc(type, 0);
  if (self == nullptr)
    return nullptr;
  new (&reinterpret_cast<Boxed<std::remove_cvref_t<T>> *>(self)->value)
      std::remove_cvref_t<T>(std::move(value));
  return self;
}

template <class T> void boxed_dealloc(PyObject *self) {
  PyTypeObject *type = Py_TYPE(self);
  reinterpret_cast<Boxed<T> *>(self)->value.~T();
  type->tp_free(self);
  Py_DECREF(type); // instances of heap types own a reference to their type
}

// Sets the Python error for the C++ exception being handled: std::bad_alloc becomes MemoryError,
// anything else SystemError. Call only inside a catch block.
void set_error_from_cpp_exception() noexcept;

// Runs f, turning any C++ exception into a Python error and `on_error`. Every entry point that
// calls C++ code which may allocate goes through this, so nothing reaches std::terminate.
template <class R, class F> R guarded(R on_error, F &&f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    set_error_from_cpp_exception();
    return on_error;
  }
}

// A Python str from UTF-8 text, keeping embedded NULs. The library's texts are valid UTF-8; a
// stray invalid byte would still become U+FFFD rather than an exception.
[[nodiscard]] PyObject *text_to_py(std::string_view utf8);

// velt._enums.<class_name>(code), imported lazily through the normal import machinery.
[[nodiscard]] PyObject *enum_member(const char *class_name, std::string_view code);
// velt._enums.<class_name> itself (a new reference).
[[nodiscard]] PyObject *enum_class(const char *class_name);

// Creation of the classes, called once per module object from the module's exec slot.
[[nodiscard]] PyTypeObject *create_safety_limits_type(PyObject *module);
[[nodiscard]] bool create_result_types(PyObject *module, ModuleState &state);

// A ValidationReport object taking over the report.
[[nodiscard]] PyObject *wrap_report(ModuleState &state, ValidationReport &&report);

// Pickling: the __reduce__ method shared by every class of the module, and the module function
// _restore(cls, state) that it names.
[[nodiscard]] PyObject *reduce_object(PyObject *self, PyObject *unused);
[[nodiscard]] PyObject *restore_object(PyObject *module, PyObject *args);

// Equality and hash by state, for the immutable result classes (the slots VELT_VALUE_SLOTS).
[[nodiscard]] PyObject *compare_objects(PyObject *self, PyObject *other, int op);
[[nodiscard]] Py_hash_t hash_object(PyObject *self);

#define VELT_VALUE_SLOTS                                                                           \
  {Py_tp_richcompare, reinterpret_cast<void *>(&::velt::binding::compare_objects)},               \
      {Py_tp_hash, reinterpret_cast<void *>(&::velt::binding::hash_object)}

#define VELT_REDUCE_METHOD                                                                         \
  {"__reduce__", &::velt::binding::reduce_object, METH_NOARGS,                                     \
   "__reduce__($self, /)\n--\n\nPickling support: the object as plain values."}

} // namespace velt::binding
