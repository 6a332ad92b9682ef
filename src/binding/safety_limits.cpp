// The SafetyLimits class: twelve unsigned 64-bit limits, keyword-only in the constructor,
// readable and writable one by one, never deletable. A validation call copies the object's
// values while it holds the GIL, so changing a SafetyLimits object cannot affect a running call.
#include "binding/support.hpp"

#include "validation/core/format.hpp"
#include "validation/core/limits.hpp"

#include <array>
#include <string>

namespace velt::binding {
namespace {

struct LimitField {
  const char *name;
  const char *default_name;
  uint64_t SafetyLimits::*member;
  uint64_t default_value;
};

using L = SafetyLimits;

// Declaration order: it is also the keyword order of the constructor and the order of the repr.
constexpr std::array<LimitField, 12> kFields = {{
    {"max_input_size", "DEFAULT_MAX_INPUT_SIZE", &L::max_input_size, L::DEFAULT_MAX_INPUT_SIZE},
    {"max_decoded_stream_size", "DEFAULT_MAX_DECODED_STREAM_SIZE", &L::max_decoded_stream_size,
     L::DEFAULT_MAX_DECODED_STREAM_SIZE},
    {"max_total_decoded_content_size", "DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE",
     &L::max_total_decoded_content_size, L::DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE},
    {"max_form_invocations", "DEFAULT_MAX_FORM_INVOCATIONS", &L::max_form_invocations,
     L::DEFAULT_MAX_FORM_INVOCATIONS},
    {"max_object_count", "DEFAULT_MAX_OBJECT_COUNT", &L::max_object_count,
     L::DEFAULT_MAX_OBJECT_COUNT},
    {"max_reference_depth", "DEFAULT_MAX_REFERENCE_DEPTH", &L::max_reference_depth,
     L::DEFAULT_MAX_REFERENCE_DEPTH},
    {"max_xref_revisions", "DEFAULT_MAX_XREF_REVISIONS", &L::max_xref_revisions,
     L::DEFAULT_MAX_XREF_REVISIONS},
    {"max_table_span", "DEFAULT_MAX_TABLE_SPAN", &L::max_table_span, L::DEFAULT_MAX_TABLE_SPAN},
    {"max_table_grid_rows", "DEFAULT_MAX_TABLE_GRID_ROWS", &L::max_table_grid_rows,
     L::DEFAULT_MAX_TABLE_GRID_ROWS},
    {"max_table_grid_columns", "DEFAULT_MAX_TABLE_GRID_COLUMNS", &L::max_table_grid_columns,
     L::DEFAULT_MAX_TABLE_GRID_COLUMNS},
    {"max_table_grid_cells", "DEFAULT_MAX_TABLE_GRID_CELLS", &L::max_table_grid_cells,
     L::DEFAULT_MAX_TABLE_GRID_CELLS},
    {"max_unicode_cmap_mappings", "DEFAULT_MAX_UNICODE_CMAP_MAPPINGS",
     &L::max_unicode_cmap_mappings, L::DEFAULT_MAX_UNICODE_CMAP_MAPPINGS},
}};

// Any object with __index__ whose value fits in 0..2^64-1; -1 and 2^64 raise OverflowError,
// a float or a str TypeError. Returns false with the Python error set.
bool to_u64(PyObject *value, uint64_t &out) {
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index)
    return false;
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred())
    return false;
  out = v;
  return true;
}

// Re-raises the current error with the same type, its message prefixed with the keyword, so
// that a bad value among twelve keywords says which one it was.
void name_the_argument(const char *name) {
#if PY_VERSION_HEX >= 0x030C0000
  PyRef error = PyRef::steal(PyErr_GetRaisedException());
  PyObject *type = reinterpret_cast<PyObject *>(Py_TYPE(error.get()));
#else
  PyObject *raw_type = nullptr, *raw_value = nullptr, *raw_traceback = nullptr;
  PyErr_Fetch(&raw_type, &raw_value, &raw_traceback);
  PyErr_NormalizeException(&raw_type, &raw_value, &raw_traceback);
  PyRef error = PyRef::steal(raw_value), traceback = PyRef::steal(raw_traceback);
  PyRef owned_type = PyRef::steal(raw_type);
  PyObject *type = owned_type.get();
#endif
  PyRef text = PyRef::steal(PyObject_Str(error.get()));
  if (text)
    PyErr_Format(type, "argument '%s': %U", name, text.get());
  // else: the error of str() is what the caller sees
}

PyObject *limits_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
  static const char *keywords[kFields.size() + 1] = {
      kFields[0].name,  kFields[1].name,  kFields[2].name, kFields[3].name, kFields[4].name,
      kFields[5].name,  kFields[6].name,  kFields[7].name, kFields[8].name, kFields[9].name,
      kFields[10].name, kFields[11].name, nullptr};
  std::array<PyObject *, kFields.size()> values{};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$OOOOOOOOOOOO:SafetyLimits",
                                   const_cast<char **>(keywords), &values[0], &values[1],
                                   &values[2], &values[3], &values[4], &values[5], &values[6],
                                   &values[7], &values[8], &values[9], &values[10], &values[11]))
    return nullptr;
  SafetyLimits limits; // the defaults
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (values[i] == nullptr || values[i] == Py_None)
      continue;
    if (!to_u64(values[i], limits.*kFields[i].member)) {
      name_the_argument(kFields[i].name);
      return nullptr;
    }
  }
  return box(type, std::move(limits));
}

PyObject *limit_get(PyObject *self, void *closure) {
  const auto *field = static_cast<const LimitField *>(closure);
  return PyLong_FromUnsignedLongLong(unbox<SafetyLimits>(self).*field->member);
}

int limit_set(PyObject *self, PyObject *value, void *closure) {
  const auto *field = static_cast<const LimitField *>(closure);
  if (value == nullptr) {
    // A limit always has a value; `del` would leave nothing meaningful behind.
    PyErr_Format(PyExc_AttributeError, "cannot delete attribute '%s' of 'SafetyLimits' objects",
                 field->name);
    return -1;
  }
  uint64_t v = 0;
  if (!to_u64(value, v))
    return -1;
  unbox<SafetyLimits>(self).*field->member = v;
  return 0;
}

PyObject *limits_repr(PyObject *self) {
  const SafetyLimits &l = unbox<SafetyLimits>(self);
  return guarded<PyObject *>(nullptr, [&] {
    std::string text = "SafetyLimits(";
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (i > 0)
        text += ", ";
      text += format("{}={}", kFields[i].name, l.*kFields[i].member);
    }
    text += ')';
    return text_to_py(text);
  });
}

#define VELT_LIMIT_GETSET(i)                                                                       \
  { kFields[i].name, &limit_get, &limit_set, nullptr, const_cast<LimitField *>(&kFields[i]) }

PyGetSetDef limits_getset[] = {
    VELT_LIMIT_GETSET(0),
    VELT_LIMIT_GETSET(1),
    VELT_LIMIT_GETSET(2),
    VELT_LIMIT_GETSET(3),
    VELT_LIMIT_GETSET(4),
    VELT_LIMIT_GETSET(5),
    VELT_LIMIT_GETSET(6),
    VELT_LIMIT_GETSET(7),
    VELT_LIMIT_GETSET(8),
    VELT_LIMIT_GETSET(9),
    VELT_LIMIT_GETSET(10),
    VELT_LIMIT_GETSET(11),
    {},
};

#undef VELT_LIMIT_GETSET

constexpr const char kLimitsDoc[] =
    "SafetyLimits(*, max_input_size=None, max_decoded_stream_size=None, "
    "max_total_decoded_content_size=None, max_form_invocations=None, max_object_count=None, "
    "max_reference_depth=None, max_xref_revisions=None, max_table_span=None, "
    "max_table_grid_rows=None, max_table_grid_columns=None, max_table_grid_cells=None, "
    "max_unicode_cmap_mappings=None)\n"
    "--\n"
    "\n"
    "Bounds on every dimension of work that an input can inflate. A value greater than a limit\n"
    "stops the validation with SafetyLimitError; a value equal to it is accepted. Omitted or\n"
    "None keywords take the defaults (the DEFAULT_* class attributes). Each limit is an\n"
    "unsigned 64-bit integer and can be changed after construction.";

PyMethodDef limits_methods[] = {
    VELT_REDUCE_METHOD,
    {},
};

PyType_Slot limits_slots[] = {
    {Py_tp_doc, const_cast<char *>(kLimitsDoc)},
    {Py_tp_new, reinterpret_cast<void *>(&limits_new)},
    {Py_tp_dealloc, reinterpret_cast<void *>(&boxed_dealloc<SafetyLimits>)},
    {Py_tp_repr, reinterpret_cast<void *>(&limits_repr)},
    {Py_tp_getset, limits_getset},
    {Py_tp_methods, limits_methods},
    {0, nullptr},
};

PyType_Spec limits_spec = {"velt._velt.SafetyLimits", sizeof(Boxed<SafetyLimits>), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, limits_slots};

// A static method needs the module to find the class: it is a function bound to the module and
// wrapped in staticmethod, rather than a METH_STATIC method, which receives no object at all.
PyObject *limits_unlimited(PyObject *module, PyObject *) {
  return box(module_state(module)->safety_limits_type, SafetyLimits::unlimited());
}

PyMethodDef unlimited_def = {
    "unlimited", &limits_unlimited, METH_NOARGS,
    "unlimited()\n--\n\nDisable all configurable safety limits. Use only with trusted files."};

} // namespace

PyTypeObject *create_safety_limits_type(PyObject *module) {
  PyRef type = PyRef::steal(PyType_FromModuleAndSpec(module, &limits_spec, nullptr));
  if (!type)
    return nullptr;
  auto *tp = reinterpret_cast<PyTypeObject *>(type.get());
  // The class is immutable to Python code, so its attributes go straight into its dict.
  for (const LimitField &field : kFields) {
    PyRef value = PyRef::steal(PyLong_FromUnsignedLongLong(field.default_value));
    if (!value || PyDict_SetItemString(tp->tp_dict, field.default_name, value.get()) < 0)
      return nullptr;
  }
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name)
    return nullptr;
  PyRef function = PyRef::steal(PyCFunction_NewEx(&unlimited_def, module, module_name.get()));
  if (!function)
    return nullptr;
  PyRef method = PyRef::steal(PyStaticMethod_New(function.get()));
  if (!method || PyDict_SetItemString(tp->tp_dict, "unlimited", method.get()) < 0)
    return nullptr;
  PyType_Modified(tp);
  return reinterpret_cast<PyTypeObject *>(type.release());
}

} // namespace velt::binding
