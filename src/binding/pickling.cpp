// Pickling of the result classes and SafetyLimits, so that reports cross process boundaries
// (multiprocessing, distributed engines). Each object reduces to
// (velt._velt._restore, (its class, state)), where state is a tuple of plain Python values:
// ints, bools, strs, None and nested tuples. _restore checks every field, so a damaged or
// hand-made state raises TypeError or ValueError rather than building a broken object.
#include "binding/support.hpp"

#include "validation/core/limits.hpp"
#include "validation/core/profile.hpp"
#include "validation/core/report.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace velt::binding {
namespace {

// Must equal the number of entries in kLimitMembers: limits_state builds a tuple of this size and
// read_limits rejects any state of another length, so adding a limit means changing both.
constexpr std::size_t kLimitCount = 12;
using LimitMember = uint64_t SafetyLimits::*;
// The constructor's keyword order, which is also the order of the pickled state.
constexpr LimitMember kLimitMembers[kLimitCount] = {
    &SafetyLimits::max_input_size,
    &SafetyLimits::max_decoded_stream_size,
    &SafetyLimits::max_total_decoded_content_size,
    &SafetyLimits::max_form_invocations,
    &SafetyLimits::max_object_count,
    &SafetyLimits::max_reference_depth,
    &SafetyLimits::max_xref_revisions,
    &SafetyLimits::max_table_span,
    &SafetyLimits::max_table_grid_rows,
    &SafetyLimits::max_table_grid_columns,
    &SafetyLimits::max_table_grid_cells,
    &SafetyLimits::max_unicode_cmap_mappings,
};

// ---- building states (the values are copied, never shared) ------------------------------------

PyObject *u64(uint64_t v) { return PyLong_FromUnsignedLongLong(v); }

// A tuple that takes over the given new references; null if any of them is null.
PyObject *tuple_of(std::initializer_list<PyObject *> items) {
  // The arguments are all evaluated before this runs, so every item already exists even if an
  // earlier one failed; each one must therefore be consumed here. A null item or a failed
  // PyTuple_New marks the result incomplete, and any items already stored are released with the
  // tuple when the PyRef goes out of scope.
  PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  Py_ssize_t i = 0;
  bool complete = static_cast<bool>(tuple);
  for (PyObject *item : items) {
    if (item == nullptr || !tuple) {
      complete = false;
      Py_XDECREF(item);
      continue;
    }
    PyTuple_SET_ITEM(tuple.get(), i++, item); // steals item
  }
  return complete ? tuple.release() : nullptr;
}

// None stands for an absent value, so the restored optional stays empty.
PyObject *optional_text_state(const std::optional<std::string> &text) {
  if (!text)
    Py_RETURN_NONE;
  return text_to_py(*text);
}

// Stored as (object_number, generation); read_object_id reads these by position.
PyObject *object_id_state(const PdfObjectId &id) {
  return tuple_of({u64(id.object_number), u64(id.generation)});
}

PyObject *optional_object_id_state(const std::optional<PdfObjectId> &id) {
  if (!id)
    Py_RETURN_NONE;
  return object_id_state(*id);
}

// Order total, passed, failed is the order read_counts reads back.
PyObject *counts_state(const ValidationCounts &c) {
  return tuple_of({u64(c.total), u64(c.passed), u64(c.failed)});
}

PyObject *check_counts_state(const ValidationCheckCounts &c) { return tuple_of({u64(c.failed)}); }

// Item order (version, encrypted, page_count, object_count) must match read_document's indexes.
PyObject *document_state(const PdfDocument &d) {
  return tuple_of({text_to_py(d.version), PyBool_FromLong(d.encrypted), u64(d.page_count),
                   u64(d.object_count)});
}

PyObject *optional_page_state(const std::optional<uint32_t> &page) {
  if (!page)
    Py_RETURN_NONE;
  return u64(*page);
}

// Items are rule_id, message, object id or None, category code, page or None; read_failure reads
// them by these positions, so reordering here breaks restoring.
PyObject *failure_state(const ValidationFailure &f) {
  return tuple_of({text_to_py(f.rule_id), text_to_py(f.message),
                   optional_object_id_state(f.object_id), text_to_py(category_code(f.category)),
                   optional_page_state(f.page)});
}

PyObject *report_state(const ValidationReport &r) {
  // The failures tuple has a variable length, so it is filled in a loop rather than through
  // tuple_of. On an early return, the PyRef releases the partly filled tuple along with the items
  // stored so far.
  PyRef failures = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(r.failures.size())));
  if (!failures)
    return nullptr;
  for (std::size_t i = 0; i < r.failures.size(); ++i) {
    PyObject *item = failure_state(r.failures[i]);
    if (item == nullptr)
      return nullptr;
    PyTuple_SET_ITEM(failures.get(), static_cast<Py_ssize_t>(i), item);
  }
  // Seven items, matching items_of(state, 7) in read_report; the failures tuple is handed over
  // with release() because tuple_of takes the reference.
  return tuple_of({optional_text_state(r.source), text_to_py(profile_code(r.profile)),
                   PyBool_FromLong(r.is_compliant), counts_state(r.rules),
                   check_counts_state(r.checks), document_state(r.document),
                   failures.release()});
}

PyObject *limits_state(const SafetyLimits &l) {
  // The loop goes through kLimitMembers, so the tuple's order is the constructor's keyword order.
  PyRef tuple = PyRef::steal(PyTuple_New(kLimitCount));
  if (!tuple)
    return nullptr;
  for (std::size_t i = 0; i < kLimitCount; ++i) {
    PyObject *value = u64(l.*kLimitMembers[i]);
    if (value == nullptr)
      return nullptr;
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), value);
  }
  return tuple.release();
}

// ---- reading states back -----------------------------------------------------------------------

// The items of `state`, which must be a tuple of exactly `size` items.
PyObject *const *items_of(PyObject *state, Py_ssize_t size, const char *what) {
  // Checking the length here keeps every later fixed-index read in range. The returned pointer is
  // borrowed and is valid only while `state` is alive.
  if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != size) {
    PyErr_Format(PyExc_TypeError, "%s state must be a tuple of %zd items", what, size);
    return nullptr;
  }
  return &PyTuple_GET_ITEM(state, 0);
}

// Every integer is checked against `max` so the narrowing casts in callers cannot truncate. For
// example, 4294967296 given as an object number exceeds the uint32 bound and raises OverflowError.
// A negative int makes PyLong_AsUnsignedLongLong raise OverflowError itself. Because PyLong_Check
// accepts bool, True reads as 1.
bool read_u64(PyObject *o, uint64_t max, uint64_t &out) {
  if (!PyLong_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "state field must be an int");
    return false;
  }
  const unsigned long long v = PyLong_AsUnsignedLongLong(o);
  // A result of all ones is also a legitimate value (kU64Max), so the error is detected through
  // PyErr_Occurred and not from the value alone.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred())
    return false;
  if (v > max) {
    PyErr_SetString(PyExc_OverflowError, "state field out of range");
    return false;
  }
  out = v;
  return true;
}

bool read_bool(PyObject *o, bool &out) {
  // PyBool_Check is strict, so 0 and 1 are rejected; only True and False are accepted.
  if (!PyBool_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "state field must be a bool");
    return false;
  }
  out = o == Py_True;
  return true;
}

bool read_text(PyObject *o, std::string &out) {
  if (!PyUnicode_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "state field must be a str");
    return false;
  }
  Py_ssize_t size = 0;
  // Fails for strings that cannot be encoded to UTF-8, such as ones holding lone surrogates. The
  // explicit size keeps embedded NUL characters.
  const char *utf8 = PyUnicode_AsUTF8AndSize(o, &size);
  if (utf8 == nullptr)
    return false;
  out.assign(utf8, static_cast<std::size_t>(size));
  return true;
}

bool read_object_id(PyObject *state, PdfObjectId &out) {
  PyObject *const *items = items_of(state, 2, "PdfObjectId");
  uint64_t number = 0, generation = 0;
  // The bounds match the field widths, uint32 for the number and uint16 for the generation, so the
  // casts below are exact.
  if (items == nullptr || !read_u64(items[0], std::numeric_limits<uint32_t>::max(), number) ||
      !read_u64(items[1], std::numeric_limits<uint16_t>::max(), generation))
    return false;
  out.object_number = static_cast<uint32_t>(number);
  out.generation = static_cast<uint16_t>(generation);
  return true;
}

// Fields with no narrower C++ type accept the whole unsigned 64-bit range.
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

bool read_counts(PyObject *state, ValidationCounts &out) {
  PyObject *const *items = items_of(state, 3, "ValidationCounts");
  return items != nullptr && read_u64(items[0], kU64Max, out.total) &&
         read_u64(items[1], kU64Max, out.passed) && read_u64(items[2], kU64Max, out.failed);
}

bool read_check_counts(PyObject *state, ValidationCheckCounts &out) {
  PyObject *const *items = items_of(state, 1, "ValidationCheckCounts");
  return items != nullptr && read_u64(items[0], kU64Max, out.failed);
}

bool read_document(PyObject *state, PdfDocument &out) {
  PyObject *const *items = items_of(state, 4, "PdfDocument");
  return items != nullptr && read_text(items[0], out.version) &&
         read_bool(items[1], out.encrypted) && read_u64(items[2], kU64Max, out.page_count) &&
         read_u64(items[3], kU64Max, out.object_count);
}

bool read_failure(PyObject *state, ValidationFailure &out) {
  PyObject *const *items = items_of(state, 5, "ValidationFailure");
  // The category is read as text first and only validated after the optional fields, so a bad page
  // or id is reported before an unknown category.
  std::string category;
  if (items == nullptr || !read_text(items[0], out.rule_id) || !read_text(items[1], out.message) ||
      !read_text(items[3], category))
    return false;
  // None leaves the optional empty, because both callers pass a default-constructed value:
  // restore_as's `T value{}` and read_report's resize.
  if (items[4] != Py_None) {
    uint64_t page = 0;
    if (!read_u64(items[4], std::numeric_limits<uint32_t>::max(), page))
      return false;
    out.page = static_cast<uint32_t>(page);
  }
  if (items[2] != Py_None) {
    PdfObjectId id;
    if (!read_object_id(items[2], id))
      return false;
    out.object_id = id;
  }
  // Only these two category codes are accepted; any other string raises ValueError instead of
  // producing an out-of-range enum.
  if (category == category_code(FailureCategory::Metadata)) {
    out.category = FailureCategory::Metadata;
  } else if (category == category_code(FailureCategory::Conformance)) {
    out.category = FailureCategory::Conformance;
  } else {
    PyErr_SetString(PyExc_ValueError, "unknown failure category in state");
    return false;
  }
  return true;
}

bool read_report(PyObject *state, ValidationReport &out) {
  PyObject *const *items = items_of(state, 7, "ValidationReport");
  if (items == nullptr)
    return false;
  if (items[0] != Py_None) {
    std::string source;
    if (!read_text(items[0], source))
      return false;
    out.source = std::move(source);
  }
  std::string code;
  if (!read_text(items[1], code))
    return false;
  // profile_from_str returns an empty optional for an unknown code, which is turned into
  // ValueError here.
  auto profile = profile_from_str(code);
  if (!profile) {
    PyErr_SetString(PyExc_ValueError, "unknown profile in state");
    return false;
  }
  out.profile = *profile;
  if (!read_bool(items[2], out.is_compliant) || !read_counts(items[3], out.rules) ||
      !read_check_counts(items[4], out.checks) || !read_document(items[5], out.document))
    return false;
  // Any length is allowed, including zero. The vector is sized first and each failure is read in
  // place. If any one fails, the partly read report is dropped by restore_as without ever being
  // boxed.
  if (!PyTuple_Check(items[6])) {
    PyErr_SetString(PyExc_TypeError, "ValidationReport failures state must be a tuple");
    return false;
  }
  const Py_ssize_t count = PyTuple_GET_SIZE(items[6]);
  out.failures.resize(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (!read_failure(PyTuple_GET_ITEM(items[6], i), out.failures[static_cast<std::size_t>(i)]))
      return false;
  }
  return true;
}

bool read_limits(PyObject *state, SafetyLimits &out) {
  PyObject *const *items = items_of(state, kLimitCount, "SafetyLimits");
  if (items == nullptr)
    return false;
  for (std::size_t i = 0; i < kLimitCount; ++i) {
    // Each limit accepts any unsigned 64-bit value. No checks between fields are made here.
    if (!read_u64(items[i], kU64Max, out.*kLimitMembers[i]))
      return false;
  }
  return true;
}

// Reads a state into a fresh value and boxes it as an instance of `type`.
template <class T, class Read>
PyObject *restore_as(PyTypeObject *type, PyObject *state, Read read) {
  // Value-initialized, so optional fields start empty and readers only need to set what is
  // present.
  T value{};
  if (!read(state, value))
    return nullptr;
  return box(type, std::move(value));
}

} // namespace

namespace {

// The state tuple of any object of the module (a new reference), or null with TypeError.
PyObject *state_of(PyObject *self) {
  // Types are compared by identity against the module's registered classes, so only those exact
  // classes produce a state. The same state is used for pickling, equality and hashing.
  PyTypeObject *type = Py_TYPE(self);
  const ModuleState *state = type_state(type);
  if (type == state->validation_report_type)
    return report_state(unbox<ValidationReport>(self));
  if (type == state->validation_failure_type)
    return failure_state(unbox<ValidationFailure>(self));
  if (type == state->pdf_document_type)
    return document_state(unbox<PdfDocument>(self));
  if (type == state->pdf_object_id_type)
    return object_id_state(unbox<PdfObjectId>(self));
  if (type == state->validation_counts_type)
    return counts_state(unbox<ValidationCounts>(self));
  if (type == state->validation_check_counts_type)
    return check_counts_state(unbox<ValidationCheckCounts>(self));
  if (type == state->safety_limits_type)
    return limits_state(unbox<SafetyLimits>(self));
  return PyErr_Format(PyExc_TypeError, "cannot pickle '%s' objects", type->tp_name);
}

} // namespace

PyObject *reduce_object(PyObject *self, PyObject *) {
  return guarded<PyObject *>(nullptr, [&]() -> PyObject * {
    PyTypeObject *type = Py_TYPE(self);
    // The state is built before looking up _restore, so an object that cannot be pickled fails
    // with the TypeError from state_of.
    PyRef values = PyRef::steal(state_of(self));
    if (!values)
      return nullptr;
    // PyType_GetModule returns null with an error set when the type has no associated module.
    PyObject *module = PyType_GetModule(type); // borrowed
    if (module == nullptr)
      return nullptr;
    // Fetched from the module each time, so pickle records the module-level _restore by name and
    // the receiving process resolves it on import.
    PyRef restore = PyRef::steal(PyObject_GetAttrString(module, "_restore"));
    if (!restore)
      return nullptr;
    return Py_BuildValue("(O(OO))", restore.get(), reinterpret_cast<PyObject *>(type),
                         values.get());
  });
}

// Results are values: two of one class are equal when their states are, which is also what
// survives pickling, so a report sent to another process compares equal to the original.
PyObject *compare_objects(PyObject *self, PyObject *other, int op) {
  // Ordering comparisons and comparisons with other types return NotImplemented, which leaves
  // Python to try the reflected operation and then fall back to its default behaviour.
  if ((op != Py_EQ && op != Py_NE) || Py_TYPE(self) != Py_TYPE(other))
    Py_RETURN_NOTIMPLEMENTED;
  return guarded<PyObject *>(nullptr, [&]() -> PyObject * {
    PyRef a = PyRef::steal(state_of(self));
    PyRef b = PyRef::steal(state_of(other));
    if (!a || !b)
      return nullptr;
    // Tuple comparison is elementwise and recurses into the nested states, so two objects compare
    // equal only when every field does.
    return PyObject_RichCompare(a.get(), b.get(), op);
  });
}

// Hashing the same state tuple that equality compares keeps objects that compare equal at an equal
// hash. The -1 return signals an error to Python.
Py_hash_t hash_object(PyObject *self) {
  return guarded<Py_hash_t>(-1, [&]() -> Py_hash_t {
    PyRef values = PyRef::steal(state_of(self));
    if (!values)
      return -1;
    return PyObject_Hash(values.get());
  });
}

// `cls` is only compared by pointer against the module's classes and never used as a type before
// it matches. Any other object, including a non-type, therefore reaches the TypeError at the end.
PyObject *restore_object(PyObject *module, PyObject *args) {
  PyObject *cls = nullptr, *values = nullptr;
  if (!PyArg_ParseTuple(args, "OO:_restore", &cls, &values))
    return nullptr;
  return guarded<PyObject *>(nullptr, [&]() -> PyObject * {
    // The module here is the one that owns _restore, so its registered classes are the ones
    // reduce_object recorded for objects of this module.
    const ModuleState *state = module_state(module);
    auto *type = reinterpret_cast<PyTypeObject *>(cls);
    if (type == state->validation_report_type)
      return restore_as<ValidationReport>(type, values, read_report);
    if (type == state->validation_failure_type)
      return restore_as<ValidationFailure>(type, values, read_failure);
    if (type == state->pdf_document_type)
      return restore_as<PdfDocument>(type, values, read_document);
    if (type == state->pdf_object_id_type)
      return restore_as<PdfObjectId>(type, values, read_object_id);
    if (type == state->validation_counts_type)
      return restore_as<ValidationCounts>(type, values, read_counts);
    if (type == state->validation_check_counts_type)
      return restore_as<ValidationCheckCounts>(type, values, read_check_counts);
    if (type == state->safety_limits_type)
      return restore_as<SafetyLimits>(type, values, read_limits);
    PyErr_SetString(PyExc_TypeError, "_restore() expects a class of velt._velt");
    return nullptr;
  });
}

} // namespace velt::binding
