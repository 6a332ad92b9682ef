// The read-only result classes: ValidationReport, ValidationFailure, PdfDocument, PdfObjectId,
// ValidationCounts and ValidationCheckCounts. Each holds a copy of a library record; every
// getter builds fresh Python objects, so a result can never be changed from Python.
#include "binding/support.hpp"

#include "validation/core/format.hpp"
#include "validation/core/report.hpp"

#include <string>

namespace velt::binding {
namespace {

// Final (no Py_TPFLAGS_BASETYPE), immutable, and created only by the module.
constexpr unsigned long kResultFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// PyLong_FromUnsignedLongLong takes any value up to 2^64-1, so the 32-bit and 16-bit id fields and
// all the counts widen to it without loss; on failure it returns null with the Python error set,
// and each getter passes that straight back.
PyObject *py_u64(uint64_t v) { return PyLong_FromUnsignedLongLong(v); }

// Lowercase words rather than Python's True and False, so a repr reads encrypted=true.
const char *bool_text(bool b) { return b ? "true" : "false"; }

// Builds a repr text with C++ code that may throw, as a Python str.
template <class F> PyObject *repr_of(F &&make_text) {
  // make_text may throw, so it runs inside guarded, which is given nullptr as the result for a
  // repr slot that fails.
  return guarded<PyObject *>(nullptr, [&]() -> PyObject * {
    // The text is held in a named local, so the string passed to text_to_py lives until the Python
    // str has been built.
    const std::string text = make_text();
    return text_to_py(text);
  });
}

// ---- PdfObjectId -----------------------------------------------------------------------------

PyObject *object_id_repr(PyObject *self) {
  // id refers into self's box; capturing it by reference in the lambda is sound because repr_of
  // calls the lambda before it returns.
  const auto &id = unbox<PdfObjectId>(self);
  // For object 12, generation 0, this gives "PdfObjectId(12, 0)".
  return repr_of([&] { return format("PdfObjectId({}, {})", id.object_number, id.generation); });
}

// Every entry has a null setter, so both attributes are read-only; the empty entry ends the table.
PyGetSetDef object_id_getset[] = {
    {"object_number",
     [](PyObject *self, void *) { return py_u64(unbox<PdfObjectId>(self).object_number); }, nullptr,
     "The object number (unsigned 32-bit).", nullptr},
    {"generation",
     [](PyObject *self, void *) { return py_u64(unbox<PdfObjectId>(self).generation); }, nullptr,
     "The generation number (unsigned 16-bit).", nullptr},
    {},
};

// VELT_REDUCE_METHOD is the only method; the empty entry ends the table.
PyMethodDef object_id_methods[] = {
    VELT_REDUCE_METHOD,
    {},
};

// There is no Py_tp_new and kResultFlags disallows instantiation, so instances come only from box
// calls in this module; {0, nullptr} ends the slot list.
PyType_Slot object_id_slots[] = {
    {Py_tp_doc, const_cast<char *>("The number and generation of an indirect PDF object.")},
    {Py_tp_dealloc, reinterpret_cast<void *>(&boxed_dealloc<PdfObjectId>)},
    {Py_tp_repr, reinterpret_cast<void *>(&object_id_repr)},
    {Py_tp_getset, object_id_getset},
    {Py_tp_methods, object_id_methods},
    VELT_VALUE_SLOTS,
    {0, nullptr},
};

// The basic size is the whole Boxed<PdfObjectId>, so the C++ record sits inside the Python object;
// item size 0 makes it a fixed-size type.
PyType_Spec object_id_spec = {"velt._velt.PdfObjectId", sizeof(Boxed<PdfObjectId>), 0, kResultFlags,
                              object_id_slots};

// ---- ValidationCounts / ValidationCheckCounts -------------------------------------------------

PyObject *counts_repr(PyObject *self) {
  // c refers into self's box and is read only inside the lambda, before repr_of returns.
  const auto &c = unbox<ValidationCounts>(self);
  return repr_of([&] {
    // With total 10, passed 8 and failed 2, this gives "ValidationCounts(total=10, passed=8,
    // failed=2)".
    return format("ValidationCounts(total={}, passed={}, failed={})", c.total, c.passed, c.failed);
  });
}

// The three getters read the fields independently; nothing here checks that passed plus failed
// equals total.
PyGetSetDef counts_getset[] = {
    {"total", [](PyObject *self, void *) { return py_u64(unbox<ValidationCounts>(self).total); },
     nullptr, "The number of rules the profile implements.", nullptr},
    {"passed", [](PyObject *self, void *) { return py_u64(unbox<ValidationCounts>(self).passed); },
     nullptr, "The number of rules that passed.", nullptr},
    {"failed", [](PyObject *self, void *) { return py_u64(unbox<ValidationCounts>(self).failed); },
     nullptr, "The number of distinct rules that failed.", nullptr},
    {},
};

PyMethodDef counts_methods[] = {
    VELT_REDUCE_METHOD,
    {},
};

// Laid out like the PdfObjectId slots: no constructor, read-only getters and a reduce method.
PyType_Slot counts_slots[] = {
    {Py_tp_doc, const_cast<char *>("Rule counts of a validation report.")},
    {Py_tp_dealloc, reinterpret_cast<void *>(&boxed_dealloc<ValidationCounts>)},
    {Py_tp_repr, reinterpret_cast<void *>(&counts_repr)},
    {Py_tp_getset, counts_getset},
    {Py_tp_methods, counts_methods},
    VELT_VALUE_SLOTS,
    {0, nullptr},
};

PyType_Spec counts_spec = {"velt._velt.ValidationCounts", sizeof(Boxed<ValidationCounts>), 0,
                           kResultFlags, counts_slots};

// failed is the only field of ValidationCheckCounts that this binding exposes.
PyObject *check_counts_repr(PyObject *self) {
  const auto &c = unbox<ValidationCheckCounts>(self);
  return repr_of([&] { return format("ValidationCheckCounts(failed={})", c.failed); });
}

PyGetSetDef check_counts_getset[] = {
    {"failed",
     [](PyObject *self, void *) { return py_u64(unbox<ValidationCheckCounts>(self).failed); },
     nullptr, "The number of failed individual checks.", nullptr},
    {},
};

PyMethodDef check_counts_methods[] = {
    VELT_REDUCE_METHOD,
    {},
};

PyType_Slot check_counts_slots[] = {
    {Py_tp_doc, const_cast<char *>("Check counts of a validation report.")},
    {Py_tp_dealloc, reinterpret_cast<void *>(&boxed_dealloc<ValidationCheckCounts>)},
    {Py_tp_repr, reinterpret_cast<void *>(&check_counts_repr)},
    {Py_tp_getset, check_counts_getset},
    {Py_tp_methods, check_counts_methods},
    VELT_VALUE_SLOTS,
    {0, nullptr},
};

PyType_Spec check_counts_spec = {"velt._velt.ValidationCheckCounts",
                                 sizeof(Boxed<ValidationCheckCounts>), 0, kResultFlags,
                                 check_counts_slots};

// ---- PdfDocument ------------------------------------------------------------------------------

PyObject *document_repr(PyObject *self) {
  // version goes through debug_quote, while the counts print as plain numbers and encrypted as a
  // bool_text word.
  const auto &d = unbox<PdfDocument>(self);
  return repr_of([&] {
    return format("PdfDocument(version={}, encrypted={}, page_count={}, object_count={})",
                  debug_quote(d.version), bool_text(d.encrypted), d.page_count, d.object_count);
  });
}

// PyBool_FromLong returns a new reference to True or False, so encrypted never comes back as an
// int.
PyGetSetDef document_getset[] = {
    {"version", [](PyObject *self, void *) { return text_to_py(unbox<PdfDocument>(self).version); },
     nullptr, "The PDF version the document declares, e.g. '1.7'.", nullptr},
    {"encrypted",
     [](PyObject *self, void *) { return PyBool_FromLong(unbox<PdfDocument>(self).encrypted); },
     nullptr, "Whether the document is encrypted.", nullptr},
    {"page_count",
     [](PyObject *self, void *) { return py_u64(unbox<PdfDocument>(self).page_count); }, nullptr,
     "The number of pages.", nullptr},
    {"object_count",
     [](PyObject *self, void *) { return py_u64(unbox<PdfDocument>(self).object_count); }, nullptr,
     "The number of indirect objects.", nullptr},
    {},
};

PyMethodDef document_methods[] = {
    VELT_REDUCE_METHOD,
    {},
};

PyType_Slot document_slots[] = {
    {Py_tp_doc, const_cast<char *>("A short summary of the validated document.")},
    {Py_tp_dealloc, reinterpret_cast<void *>(&boxed_dealloc<PdfDocument>)},
    {Py_tp_repr, reinterpret_cast<void *>(&document_repr)},
    {Py_tp_getset, document_getset},
    {Py_tp_methods, document_methods},
    VELT_VALUE_SLOTS,
    {0, nullptr},
};

PyType_Spec document_spec = {"velt._velt.PdfDocument", sizeof(Boxed<PdfDocument>), 0, kResultFlags,
                             document_slots};

// ---- ValidationFailure ------------------------------------------------------------------------

PyObject *wrap_object_id(PyTypeObject *self_type, const std::optional<PdfObjectId> &id) {
  // An absent id becomes None; Py_RETURN_NONE adds the reference the caller will own.
  if (!id)
    Py_RETURN_NONE;
  // box takes an rvalue, so the optional's value is copied first and the stored failure keeps its
  // own id.
  PdfObjectId copy = *id;
  // The PdfObjectId class is found through the module state of self_type, which is why callers
  // pass the failure's type and not the module.
  return box(type_state(self_type)->pdf_object_id_type, std::move(copy));
}

// An absent page becomes None; a present page widens to a Python int.
PyObject *page_to_py(const std::optional<uint32_t> &page) {
  if (!page)
    Py_RETURN_NONE;
  return py_u64(*page);
}

PyObject *failure_repr(PyObject *self) {
  const auto &f = unbox<ValidationFailure>(self);
  return repr_of([&] {
    return format("ValidationFailure(rule_id={}, category={}, message={})", debug_quote(f.rule_id),
                  category_display(f.category), debug_quote(f.message));
  });
}

// The JSON form of one failure as a dict, with the report's JSON member names and order.
PyObject *failure_to_dict(PyObject *self, PyObject *) {
  // f refers into self's box; everything built below is a new Python object.
  const auto &f = unbox<ValidationFailure>(self);
  return guarded<PyObject *>(nullptr, [&]() -> PyObject * {
    // Because each piece is held in a PyRef, the early return nullptr releases whichever pieces
    // were already built.
    PyRef object_id;
    if (f.object_id) {
      const auto number = static_cast<unsigned long long>(f.object_id->object_number);
      const auto generation = static_cast<unsigned long long>(f.object_id->generation);
      // The K format code reads an unsigned long long from the varargs, which is why both fields
      // are cast to that type first; the result is a dict with two int values.
      object_id = PyRef::steal(
          Py_BuildValue("{sKsK}", "object_number", number, "generation", generation));
    } else {
      // borrow adds a reference to None, so the DECREF in object_id's destructor stays balanced.
      object_id = PyRef::borrow(Py_None);
    }
    PyRef rule = PyRef::steal(text_to_py(f.rule_id));
    PyRef message = PyRef::steal(text_to_py(f.message));
    PyRef page = PyRef::steal(page_to_py(f.page));
    PyRef category = PyRef::steal(text_to_py(category_code(f.category)));
    // All five results are checked at once; a failed call leaves its PyRef empty, so any empty
    // piece makes to_dict return null.
    if (!object_id || !rule || !message || !page || !category)
      return nullptr;
    // The O format code does not steal references: Py_BuildValue adds its own, and the PyRefs drop
    // theirs when the lambda returns.
    return Py_BuildValue("{sOsOsOsOsO}", "rule", rule.get(), "message", message.get(),
                         "object_id", object_id.get(), "page", page.get(), "category",
                         category.get());
  });
}

// All five attributes are read-only and are built anew on each read.
PyGetSetDef failure_getset[] = {
    {"rule_id",
     [](PyObject *self, void *) { return text_to_py(unbox<ValidationFailure>(self).rule_id); },
     nullptr, "The rule identifier, e.g. 'PDFA2B-HEADER-001'.", nullptr},
    {"message",
     [](PyObject *self, void *) { return text_to_py(unbox<ValidationFailure>(self).message); },
     nullptr, "What failed, and where.", nullptr},
    {"object_id",
     [](PyObject *self, void *) {
       // Py_TYPE(self) is the ValidationFailure class, whose module state holds the PdfObjectId
       // class for the nested object.
       return wrap_object_id(Py_TYPE(self), unbox<ValidationFailure>(self).object_id);
     },
     nullptr, "The PdfObjectId of the object concerned, or None.", nullptr},
    {"page",
     [](PyObject *self, void *) { return page_to_py(unbox<ValidationFailure>(self).page); },
     nullptr, "The page concerned (1-based), or None when the failure concerns no one page.",
     nullptr},
    {"category",
     [](PyObject *self, void *) {
       // The same category_code text that to_dict returns as a plain str is used here to pick the
       // member of the enum named FailureCategory.
       return enum_member("FailureCategory",
                          category_code(unbox<ValidationFailure>(self).category));
     },
     nullptr, "The rule's category, a velt.FailureCategory member.", nullptr},
    {},
};

// With METH_NOARGS the second parameter of failure_to_dict always receives null.
PyMethodDef failure_methods[] = {
    {"to_dict", &failure_to_dict, METH_NOARGS,
     "to_dict($self, /)\n--\n\nThe failure as plain data, as it appears in the report's JSON."},
    VELT_REDUCE_METHOD,
    {},
};

PyType_Slot failure_slots[] = {
    {Py_tp_doc, const_cast<char *>("One rule failure of a validation report.")},
    {Py_tp_dealloc, reinterpret_cast<void *>(&boxed_dealloc<ValidationFailure>)},
    {Py_tp_repr, reinterpret_cast<void *>(&failure_repr)},
    {Py_tp_getset, failure_getset},
    {Py_tp_methods, failure_methods},
    VELT_VALUE_SLOTS,
    {0, nullptr},
};

// Sized by Boxed<ValidationFailure> like the other specs, so dealloc and unbox agree on the
// layout.
PyType_Spec failure_spec = {"velt._velt.ValidationFailure", sizeof(Boxed<ValidationFailure>), 0,
                            kResultFlags, failure_slots};

// ---- ValidationReport -------------------------------------------------------------------------

const ValidationReport &report_of(PyObject *self) { return unbox<ValidationReport>(self); }

PyObject *report_repr(PyObject *self) {
  // r refers into self's box and is used only inside the lambda.
  const auto &r = report_of(self);
  return repr_of([&] {
    // The repr shows the number of failures, not the failures themselves: a report with three
    // failures reads failures=3.
    return format("ValidationReport(profile={}, is_compliant={}, failures={})",
                  debug_quote(profile_code(r.profile)), bool_text(r.is_compliant),
                  r.failures.size());
  });
}

PyObject *report_str(PyObject *self) {
  // str() gives the library's text rendering from display(); repr_of only supplies the guarded
  // conversion to a Python str.
  return repr_of([&] { return report_of(self).display(); });
}

PyObject *report_to_json(PyObject *self, PyObject *) {
  // Reuses repr_of's guarded string-to-str step; the result is a str of compact JSON.
  return repr_of([&] { return report_of(self).to_json(); });
}

// Parsed from the JSON text itself, so that the two forms cannot drift apart.
PyObject *report_to_dict(PyObject *self, PyObject *) {
  // text owns the JSON str; if building it failed, its error is already set and is passed on.
  PyRef text = PyRef::steal(report_to_json(self, nullptr));
  if (!text)
    return nullptr;
  // json is imported on every call; after the first import, PyImport_ImportModule returns the
  // module cached in sys.modules.
  PyRef json = PyRef::steal(PyImport_ImportModule("json"));
  if (!json)
    return nullptr;
  PyRef loads = PyRef::steal(PyObject_GetAttrString(json.get(), "loads"));
  if (!loads)
    return nullptr;
  // The result of json.loads, a new reference or null with its error set, is returned as is; text
  // and loads are released afterwards by their destructors.
  return PyObject_CallOneArg(loads.get(), text.get());
}

// Each access builds a new list of fresh copies, so changing the list never changes the report.
PyObject *report_failures(PyObject *self, void *) {
  const auto &failures = report_of(self).failures;
  ModuleState *state = type_state(Py_TYPE(self));
  // PyList_New gives a list of null slots; if a later item fails, list's destructor frees the
  // partly filled list, whose deallocation skips the null slots.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(failures.size())));
  if (!list)
    return nullptr;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    // The copy runs inside guarded, since copying a failure's strings can throw.
    PyObject *item = guarded<PyObject *>(nullptr, [&]() -> PyObject * {
      ValidationFailure copy = failures[i];
      return box(state->validation_failure_type, std::move(copy));
    });
    if (item == nullptr)
      return nullptr;
    // PyList_SET_ITEM does no bounds check; i stays below the size the list was created with.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item); // steals item
  }
  // release hands the list's only reference to the caller.
  return list.release();
}

PyGetSetDef report_getset[] = {
    {"profile",
     [](PyObject *self, void *) {
       // The profile's code text picks the member of the enum named ValidationProfile.
       return enum_member("ValidationProfile", profile_code(report_of(self).profile));
     },
     nullptr, "The profile validated against, a velt.ValidationProfile member.", nullptr},
    {"is_compliant",
     [](PyObject *self, void *) { return PyBool_FromLong(report_of(self).is_compliant); }, nullptr,
     "True when the report has no failures.", nullptr},
    {"rules",
     [](PyObject *self, void *) {
       // box takes ownership of an rvalue, so the counts are copied; two reads of rules give two
       // distinct objects.
       ValidationCounts c = report_of(self).rules;
       return box(type_state(Py_TYPE(self))->validation_counts_type, std::move(c));
     },
     nullptr, "Rule counts (a new ValidationCounts).", nullptr},
    {"checks",
     [](PyObject *self, void *) {
       ValidationCheckCounts c = report_of(self).checks;
       return box(type_state(Py_TYPE(self))->validation_check_counts_type, std::move(c));
     },
     nullptr, "Check counts (a new ValidationCheckCounts).", nullptr},
    {"source",
     [](PyObject *self, void *) -> PyObject * {
       // source is optional.
       const auto &source = report_of(self).source;
       if (!source)
         Py_RETURN_NONE;
       return text_to_py(*source);
     },
     nullptr, "The path of the validated file, or None for a report built from bytes.", nullptr},
    {"document",
     [](PyObject *self, void *) {
       // PdfDocument holds a string, so its copy runs inside guarded.
       return guarded<PyObject *>(nullptr, [&] {
         PdfDocument copy = report_of(self).document;
         return box(type_state(Py_TYPE(self))->pdf_document_type, std::move(copy));
       });
     },
     nullptr, "A summary of the document (a new PdfDocument).", nullptr},
    {"failures", &report_failures, nullptr,
     "The rule failures sorted by rule id (a new list of ValidationFailure).", nullptr},
    {},
};

// to_dict goes through to_json, so both methods share one rendering.
PyMethodDef report_methods[] = {
    {"to_json", &report_to_json, METH_NOARGS,
     "to_json($self, /)\n--\n\nThe report as one line of compact JSON."},
    {"to_dict", &report_to_dict, METH_NOARGS,
     "to_dict($self, /)\n--\n\nThe report as plain Python data, equal to json.loads(to_json())."},
    VELT_REDUCE_METHOD,
    {},
};

// Only the report class sets Py_tp_str as well as Py_tp_repr, so str() and repr() give different
// texts.
PyType_Slot report_slots[] = {
    {Py_tp_doc, const_cast<char *>("The result of validate_pdf and validate_pdf_bytes. str() gives "
                                   "the text rendering, to_json() the JSON rendering.")},
    {Py_tp_dealloc, reinterpret_cast<void *>(&boxed_dealloc<ValidationReport>)},
    {Py_tp_repr, reinterpret_cast<void *>(&report_repr)},
    {Py_tp_str, reinterpret_cast<void *>(&report_str)},
    {Py_tp_getset, report_getset},
    {Py_tp_methods, report_methods},
    VELT_VALUE_SLOTS,
    {0, nullptr},
};

PyType_Spec report_spec = {"velt._velt.ValidationReport", sizeof(Boxed<ValidationReport>), 0,
                           kResultFlags, report_slots};

// PyType_FromModuleAndSpec ties the new class to module, which lets the class reach the module
// state; it returns a new reference or null with the error set.
PyTypeObject *make_type(PyObject *module, PyType_Spec &spec) {
  return reinterpret_cast<PyTypeObject *>(PyType_FromModuleAndSpec(module, &spec, nullptr));
}

} // namespace

bool create_result_types(PyObject *module, ModuleState &state) {
  // The && chain stops at the first null, with its error set; classes already created stay stored
  // in state, and the later fields are left unchanged.
  return (state.pdf_object_id_type = make_type(module, object_id_spec)) &&
         (state.validation_counts_type = make_type(module, counts_spec)) &&
         (state.validation_check_counts_type = make_type(module, check_counts_spec)) &&
         (state.pdf_document_type = make_type(module, document_spec)) &&
         (state.validation_failure_type = make_type(module, failure_spec)) &&
         (state.validation_report_type = make_type(module, report_spec));
}

PyObject *wrap_report(ModuleState &state, ValidationReport &&report) {
  // The report is moved into the new object; the result is null if boxing fails.
  return box(state.validation_report_type, std::move(report));
}

} // namespace velt::binding
