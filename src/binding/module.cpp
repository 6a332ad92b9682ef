// The extension module velt._velt: its four functions, the conversion of their arguments, the
// call into the library without the GIL, and the mapping of library errors to exceptions.
//
// Works with CPython 3.11 and later (the oldest interpreter our machines run). The module does
// not declare free-threading support: it relies on the GIL while it converts arguments and
// builds result objects.
#include "binding/support.hpp"

#include "validation/content/content_debug.hpp"
#include "validation/core/report.hpp"
#include "validation/core/validation.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace velt::binding {

// Returns the per-module block that CPython allocated with the size given in velt_module_def, so
// every function here reaches the types and exception classes through the module it was called on
// rather than through globals.
ModuleState *module_state(PyObject *module) {
  return static_cast<ModuleState *>(PyModule_GetState(module));
}

// Reaches the same state from a heap type, which PyType_GetModuleState resolves through the module
// the type was created for.
ModuleState *type_state(PyTypeObject *type) {
  return static_cast<ModuleState *>(PyType_GetModuleState(type));
}

// Must be called only from inside a catch handler: the bare `throw;` rethrows the exception being
// handled, and with none active it ends in std::terminate. bad_alloc becomes MemoryError, any
// other std::exception a SystemError carrying what(), and anything else a SystemError without
// detail.
void set_error_from_cpp_exception() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc &) {
    PyErr_NoMemory();
  } catch (const std::exception &e) {
    PyErr_Format(PyExc_SystemError, "internal error in the validator: %s", e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "internal error in the validator");
  }
}

// The "replace" handler turns bytes that are not valid UTF-8 into U+FFFD instead of raising, so a
// message or code converts even when its bytes are not clean text. A null result means a Python
// exception is set.
PyObject *text_to_py(std::string_view utf8) {
  return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
}

// Imports velt._enums on every call; after the first import this is a lookup in sys.modules.
// Returns a new reference, or null with the exception set.
PyObject *enum_class(const char *class_name) {
  PyRef enums = PyRef::steal(PyImport_ImportModule("velt._enums"));
  if (!enums)
    return nullptr;
  return PyObject_GetAttrString(enums.get(), class_name);
}

// Calls the enum class with the code text, which is the enum's lookup by value; an unknown code
// raises whatever the enum raises.
PyObject *enum_member(const char *class_name, std::string_view code) {
  PyRef cls = PyRef::steal(enum_class(class_name));
  if (!cls)
    return nullptr;
  PyRef text = PyRef::steal(text_to_py(code));
  if (!text)
    return nullptr;
  return PyObject_CallOneArg(cls.get(), text.get());
}

namespace {

// ---- argument conversion ---------------------------------------------------------------------

constexpr const char kProfileTypeError[] = "profile must be a ValidationProfile, a string, or None";

// Parses a profile text; false with ValueError("unknown validation profile: ...") set when the
// text names no profile.
bool parse_profile_text(PyObject *text, std::optional<ValidationProfile> &out) {
  Py_ssize_t size = 0;
  // The UTF-8 buffer belongs to the str object and stays valid while `text` lives; `size` excludes
  // the terminator.
  const char *utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (utf8 == nullptr) {
    // A lone surrogate has no UTF-8 form, and no profile name contains one.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError))
      return false;
    // The encoding error is swapped for the same ValueError an unknown name gets, and %U puts the
    // original text into the message.
    PyErr_Clear();
    PyErr_Format(PyExc_ValueError, "unknown validation profile: %U", text);
    return false;
  }
  return guarded(false, [&] {
    auto parsed = profile_from_str(std::string_view(utf8, static_cast<std::size_t>(size)));
    if (!parsed) {
      // If the message itself cannot be converted, the exception from that conversion stays set
      // and false still tells the caller to stop.
      PyRef message = PyRef::steal(text_to_py(parsed.error().message()));
      if (message)
        PyErr_SetObject(PyExc_ValueError, message.get());
      return false;
    }
    out = *parsed;
    return true;
  });
}

// None, a str, or a velt._enums.ValidationProfile member (through its `value`).
bool convert_profile(PyObject *obj, std::optional<ValidationProfile> &out) {
  // Cleared first, so None yields no profile and a failed conversion never leaves a stale one
  // behind.
  out.reset();
  if (obj == Py_None)
    return true;
  // An exact str is parsed at once, without importing velt._enums.
  if (PyUnicode_CheckExact(obj))
    return parse_profile_text(obj, out);
  PyRef cls = PyRef::steal(enum_class("ValidationProfile"));
  if (!cls)
    return false;
  // PyObject_IsInstance returns -1 with an exception set, 0 or 1.
  const int is_member = PyObject_IsInstance(obj, cls.get());
  if (is_member < 0)
    return false;
  if (is_member) {
    // Enum members are checked before the general str test, so a member is read through its
    // `value` even when its class also derives from str.
    PyRef value = PyRef::steal(PyObject_GetAttrString(obj, "value"));
    if (!value)
      return false;
    if (!PyUnicode_Check(value.get())) {
      PyErr_SetString(PyExc_TypeError, kProfileTypeError);
      return false;
    }
    return parse_profile_text(value.get(), out);
  }
  // Any other str subclass is parsed as text; objects of any other type get the shared TypeError.
  if (PyUnicode_Check(obj))
    return parse_profile_text(obj, out);
  PyErr_SetString(PyExc_TypeError, kProfileTypeError);
  return false;
}

// None (the defaults) or a SafetyLimits object, whose values are copied now: changing the object
// later cannot affect this call. The copy is made with the GIL held, so no other thread can
// change the object halfway through it and there is no "already borrowed" state to refuse.
bool convert_limits(ModuleState &state, const char *function, PyObject *obj, SafetyLimits &out) {
  if (obj == Py_None) {
    out = SafetyLimits{};
    return true;
  }
  // Py_IS_TYPE is an exact match, so subclasses of SafetyLimits are refused along with every other
  // type.
  if (!Py_IS_TYPE(obj, state.safety_limits_type)) {
    PyErr_Format(PyExc_TypeError, "%s() argument 'limits' must be SafetyLimits or None, not %.200s",
                 function, Py_TYPE(obj)->tp_name);
    return false;
  }
  out = unbox<SafetyLimits>(obj);
  return true;
}

// An int of 0 or more: how many findings each failing rule lists (0: every one).
bool convert_max_failures(PyObject *obj, uint64_t &out) {
  // bool is a subclass of int, so True and False are refused explicitly instead of counting as 1
  // and 0.
  if (!PyLong_Check(obj) || PyBool_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "max_failures_per_rule must be an int, not %.200s",
                 Py_TYPE(obj)->tp_name);
    return false;
  }
  int overflow = 0;
  // On overflow the call returns -1 without setting an error and sets `overflow` to +1 or -1; e.g.
  // 2**70 gives overflow 1, -(2**70) gives -1.
  const long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
  // -1 with an exception set is a real failure; a plain -1 falls through to the negative check
  // below.
  if (value == -1 && PyErr_Occurred())
    return false;
  // Catches both ordinary negatives and values below the long long range.
  if (overflow < 0 || value < 0) {
    PyErr_SetString(PyExc_ValueError,
                    "max_failures_per_rule must be 0 (every finding) or a positive int");
    return false;
  }
  // Beyond 2^63 every finding is listed anyway.
  out = overflow > 0 ? 0 : static_cast<uint64_t>(value);
  return true;
}

// ---- error mapping -----------------------------------------------------------------------------

// OSError and FileNotFoundError carry only the system's text, e.g. "No such file or directory";
// `errno` is set as an attribute, so str() of the exception stays that text.
void raise_io_error(const ValidationError &error) {
  // The std::error_code is compared with std::errc through the generic-category equivalence, so a
  // system ENOENT selects FileNotFoundError.
  PyObject *type =
      error.io == std::errc::no_such_file_or_directory ? PyExc_FileNotFoundError : PyExc_OSError;
  PyRef message = PyRef::steal(text_to_py(error.io_message()));
  if (!message)
    return;
  PyRef exception = PyRef::steal(PyObject_CallOneArg(type, message.get()));
  if (!exception)
    return;
  // If building the number or setting the attribute fails, that exception stays set and the
  // OSError is dropped.
  PyRef number = PyRef::steal(PyLong_FromLong(error.io.value()));
  if (!number || PyObject_SetAttrString(exception.get(), "errno", number.get()) < 0)
    return;
  // An instance is passed, so Python raises it as is instead of building a new one from the
  // message.
  PyErr_SetObject(type, exception.get());
}

// Maps the library's error kinds onto the module's exception classes; every path returns with a
// Python exception set, either the mapped one or one raised while building it.
void raise_validation_error(ModuleState &state, const ValidationError &error) {
  guarded(0, [&] {
    PyObject *type = nullptr;
    switch (error.kind()) {
    case ValidationErrorKind::InputIo:
      raise_io_error(error);
      return 0;
    case ValidationErrorKind::Profile:
      type = state.profile_error;
      break;
    case ValidationErrorKind::SafetyLimit:
      type = state.safety_limit_error;
      break;
    case ValidationErrorKind::Parser:
      type = state.parse_error;
      break;
    }
    PyRef message = PyRef::steal(text_to_py(error.message()));
    if (!message)
      return 0;
    // All kinds but SafetyLimit are raised from the message alone, letting Python build the
    // instance.
    if (type != state.safety_limit_error) {
      PyErr_SetObject(type, message.get());
      return 0;
    }
    // SafetyLimitError names the SafetyLimits field to raise as its `limit` attribute.
    PyRef exception = PyRef::steal(PyObject_CallOneArg(type, message.get()));
    if (!exception)
      return 0;
    // The limit name comes from the `pdf` part of the error.
    PyRef limit = PyRef::steal(text_to_py(error.pdf.limit_name()));
    if (!limit || PyObject_SetAttrString(exception.get(), "limit", limit.get()) < 0)
      return 0;
    PyErr_SetObject(type, exception.get());
    return 0;
  });
}

// ---- the calls -------------------------------------------------------------------------------

enum class Input : uint8_t { Path, Bytes, PathOrBytes };
// Output picks the library call and the Python shape of the result: one report, one bool, a list
// of reports or a list of (profile, bool) tuples.
enum class Output : uint8_t { Report, Verdict, DeclaredReports, DeclaredVerdicts };

// One row per exported call: `name` appears in error messages, `format` drives
// PyArg_ParseTupleAndKeywords and must consume as many pointers as the keyword list that `input`
// and `output` select.
struct CallSpec {
  const char *name;
  const char *format;
  Input input;
  Output output;
};

// Runs the library call with the GIL released. Nothing in `work` may touch a Python object or
// PyMem_*; a C++ exception is caught here, before the GIL is re-acquired, so that it can neither
// unwind through the interpreter nor reach std::terminate.
template <class F> auto call_without_gil(F &&work) {
  using Result = decltype(work());
  // Stays empty when `work` threw; the caller then finds the Python error already set.
  std::optional<Result> result;
  enum class Escape : uint8_t { None, NoMemory, Other } escape = Escape::None;
  // Releases the GIL; from here to PyEval_RestoreThread no Python API may be used, which is why
  // the catch blocks only record what escaped.
  PyThreadState *saved = PyEval_SaveThread();
  try {
    result.emplace(work());
  } catch (const std::bad_alloc &) {
    escape = Escape::NoMemory;
  } catch (...) {
    escape = Escape::Other;
  }
  // The GIL is taken back before PyErr_* is called, since setting an exception needs it.
  PyEval_RestoreThread(saved);
  if (escape == Escape::NoMemory)
    PyErr_NoMemory();
  else if (escape == Escape::Other)
    PyErr_SetString(PyExc_SystemError, "internal error in the validator");
  return result;
}

// A list of Python objects made by `wrap` from each item; the items are moved out.
template <class T, class Wrap> PyObject *list_of(std::vector<T> &items, Wrap &&wrap) {
  // PyList_New fills the slots with null; if a wrap fails midway, dropping the list releases the
  // items already stored and skips the empty slots.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list)
    return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Each item is moved out, so after the call `items` holds moved-from values.
    PyObject *item = wrap(std::move(items[i]));
    if (item == nullptr)
      return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item); // steals item
  }
  return list.release();
}

// (ValidationProfile member, verdict)
PyObject *verdict_tuple(const ComplianceResult &verdict) {
  PyRef profile = PyRef::steal(enum_member("ValidationProfile", profile_code(verdict.profile)));
  if (!profile)
    return nullptr;
  // "O" adds its own reference to the profile, which the PyRef still releases; "N" takes over the
  // reference PyBool_FromLong returned.
  return Py_BuildValue("(ON)", profile.get(), PyBool_FromLong(verdict.is_compliant));
}

template <class T>
PyObject *finish(ModuleState &state, std::optional<ValidationResult<T>> &result) {
  // Three outcomes: no value (C++ exception already turned into a Python one), a library error
  // mapped by raise_validation_error, or a result converted according to T.
  if (!result)
    return nullptr; // the exception is already set
  if (!result->has_value()) {
    raise_validation_error(state, result->error());
    return nullptr;
  }
  if constexpr (std::is_same_v<T, bool>) {
    return PyBool_FromLong(**result);
  } else if constexpr (std::is_same_v<T, ValidationReport>) {
    return wrap_report(state, std::move(**result));
  } else if constexpr (std::is_same_v<T, std::vector<ValidationReport>>) {
    return list_of(**result,
                   [&](ValidationReport &&r) { return wrap_report(state, std::move(r)); });
  } else {
    return list_of(**result, [](ComplianceResult &&v) { return verdict_tuple(v); });
  }
}

// Runs the call of `spec` on a path or on bytes.
template <class OnPath, class OnBytes>
PyObject *dispatch(ModuleState &state, const std::string *path,
                   std::span<const uint8_t> data, const ValidationOptions &options,
                   OnPath &&on_path, OnBytes &&on_bytes) {
  // A non-null path selects the path call; otherwise `data` is used, which is only filled for
  // bytes input.
  if (path != nullptr) {
    auto result = call_without_gil([&] { return on_path(*path, options); });
    return finish(state, result);
  }
  auto result = call_without_gil([&] { return on_bytes(data, options); });
  return finish(state, result);
}

// Shared body of the exported calls: parse the arguments by `spec`, convert them all with the GIL
// held, run the library call without it, then wrap the result or raise.
PyObject *run(const CallSpec &spec, PyObject *module, PyObject *args, PyObject *kwargs) {
  // Each keyword list lines up with its format string: e.g. kValidatePdf's "O|$OOOO" reads five
  // objects, path plus four keyword-only ones ending with max_failures_per_rule.
  static const char *path_keywords[] = {"path", "profile", "limits", "default_profile", nullptr};
  static const char *data_keywords[] = {"data", "profile", "limits", "default_profile", nullptr};
  static const char *path_report_keywords[] = {"path", "profile", "limits", "default_profile",
                                               "max_failures_per_rule", nullptr};
  static const char *data_report_keywords[] = {"data", "profile", "limits", "default_profile",
                                               "max_failures_per_rule", nullptr};
  static const char *declared_keywords[] = {"path_or_bytes", "limits", "default_profile",
                                            "max_failures_per_rule", nullptr};
  ModuleState &state = *module_state(module);

  PyObject *input = nullptr;
  PyObject *profile_obj = Py_None;
  PyObject *limits_obj = Py_None;
  PyObject *default_obj = Py_None;
  // The verdict formats read only four objects, so for them this pointer is never written and
  // stays null; the options then keep their default.
  PyObject *max_failures_obj = nullptr; // the report calls and the declared ones only
  const bool declared = spec.input == Input::PathOrBytes;
  const bool by_path_keywords = spec.input == Input::Path;
  // Not used by the declared calls, which always take declared_keywords.
  const char **keywords = spec.output == Output::Report
                              ? (by_path_keywords ? path_report_keywords : data_report_keywords)
                              : (by_path_keywords ? path_keywords : data_keywords);
  // Declared calls have no profile argument, so profile_obj stays None there and options.profile
  // ends up empty.
  const bool parsed =
      declared ? PyArg_ParseTupleAndKeywords(args, kwargs, spec.format,
                                             const_cast<char **>(declared_keywords), &input,
                                             &limits_obj, &default_obj, &max_failures_obj)
               : PyArg_ParseTupleAndKeywords(args, kwargs, spec.format,
                                             const_cast<char **>(keywords), &input, &profile_obj,
                                             &limits_obj, &default_obj, &max_failures_obj);
  if (!parsed)
    return nullptr;

  // Everything is converted before any work starts, in argument order.
  const bool by_path =
      spec.input == Input::Path || (declared && !PyBytes_Check(input));
  PyRef path_bytes;
  if (by_path) {
    // os.fspath, then the file-system encoding with surrogate escapes, as open() does.
    PyObject *converted = nullptr;
    // On success `converted` holds a new bytes object with the encoded path; on failure the
    // exception is set and nothing needs releasing.
    if (!PyUnicode_FSConverter(input, &converted))
      return nullptr;
    path_bytes = PyRef::steal(converted);
  } else if (!PyBytes_Check(input)) {
    PyErr_Format(PyExc_TypeError, "%s() argument 'data' must be bytes, not %.200s", spec.name,
                 Py_TYPE(input)->tp_name);
    return nullptr;
  }
  // Conversion stops at the first failing argument, so with both a bad profile and bad limits the
  // profile error is the one raised.
  ValidationOptions options;
  if (!convert_profile(profile_obj, options.profile))
    return nullptr;
  if (!convert_limits(state, spec.name, limits_obj, options.limits))
    return nullptr;
  if (!convert_profile(default_obj, options.default_profile))
    return nullptr;
  if (max_failures_obj && !convert_max_failures(max_failures_obj, options.max_failures_per_rule))
    return nullptr;

  std::optional<std::string> path;
  std::span<const uint8_t> data;
  if (by_path) {
    // The path is copied into a std::string here because path_bytes is a Python object that must
    // not be read once the GIL is released.
    path = guarded<std::optional<std::string>>(std::nullopt, [&] {
      return std::optional<std::string>(
          std::in_place, PyBytes_AS_STRING(path_bytes.get()),
          static_cast<std::size_t>(PyBytes_GET_SIZE(path_bytes.get())));
    });
    if (!path)
      return nullptr;
  } else {
    // The bytes object is immutable and kept alive by the argument tuple, so its buffer can be
    // read in place while the GIL is released.
    data = std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(PyBytes_AS_STRING(input)),
                                    static_cast<std::size_t>(PyBytes_GET_SIZE(input)));
  }
  // `data` stays empty for path input; `where` is what dispatch uses to choose between the two
  // lambdas.
  const std::string *where = path ? &*path : nullptr;
  switch (spec.output) {
  case Output::Report:
    return dispatch(
        state, where, data, options,
        [](const std::string &p, const ValidationOptions &o) { return validate_pdf(p, o); },
        [](std::span<const uint8_t> d, const ValidationOptions &o) {
          return validate_pdf_bytes(d, o);
        });
  case Output::Verdict:
    return dispatch(
        state, where, data, options,
        [](const std::string &p, const ValidationOptions &o) { return is_pdf_compliant(p, o); },
        [](std::span<const uint8_t> d, const ValidationOptions &o) {
          return is_pdf_compliant_bytes(d, o);
        });
  case Output::DeclaredReports:
    return dispatch(
        state, where, data, options,
        [](const std::string &p, const ValidationOptions &o) { return validate_declared(p, o); },
        [](std::span<const uint8_t> d, const ValidationOptions &o) {
          return validate_declared_bytes(d, o);
        });
  case Output::DeclaredVerdicts:
    return dispatch(
        state, where, data, options,
        [](const std::string &p, const ValidationOptions &o) { return check_declared(p, o); },
        [](std::span<const uint8_t> d, const ValidationOptions &o) {
          return check_declared_bytes(d, o);
        });
  }
  // Reached only for an Output value outside the four cases above.
  return nullptr;
}

// In the format, "O" is the one required argument (positional or by keyword), "|" makes the rest
// optional, "$" makes them keyword-only, and the name after ":" goes into the parser's error
// messages.
constexpr CallSpec kValidatePdf{"validate_pdf", "O|$OOOO:validate_pdf", Input::Path,
                                Output::Report};
constexpr CallSpec kIsPdfCompliant{"is_pdf_compliant", "O|$OOO:is_pdf_compliant", Input::Path,
                                   Output::Verdict};
constexpr CallSpec kValidatePdfBytes{"validate_pdf_bytes", "O|$OOOO:validate_pdf_bytes",
                                     Input::Bytes, Output::Report};
constexpr CallSpec kIsPdfCompliantBytes{"is_pdf_compliant_bytes", "O|$OOO:is_pdf_compliant_bytes",
                                        Input::Bytes, Output::Verdict};
constexpr CallSpec kValidateDeclared{"validate_declared", "O|$OOO:validate_declared",
                                     Input::PathOrBytes, Output::DeclaredReports};
// The leading underscore marks the call as private; it shares validate_declared's arguments but
// returns verdicts.
constexpr CallSpec kCheckDeclared{"_check_declared", "O|$OOO:_check_declared", Input::PathOrBytes,
                                  Output::DeclaredVerdicts};

// Thin entry points with the METH_VARARGS | METH_KEYWORDS signature; each only picks its spec.
PyObject *py_validate_pdf(PyObject *m, PyObject *a, PyObject *k) {
  return run(kValidatePdf, m, a, k);
}
PyObject *py_is_pdf_compliant(PyObject *m, PyObject *a, PyObject *k) {
  return run(kIsPdfCompliant, m, a, k);
}
PyObject *py_validate_pdf_bytes(PyObject *m, PyObject *a, PyObject *k) {
  return run(kValidatePdfBytes, m, a, k);
}
PyObject *py_is_pdf_compliant_bytes(PyObject *m, PyObject *a, PyObject *k) {
  return run(kIsPdfCompliantBytes, m, a, k);
}
PyObject *py_validate_declared(PyObject *m, PyObject *a, PyObject *k) {
  return run(kValidateDeclared, m, a, k);
}
PyObject *py_check_declared(PyObject *m, PyObject *a, PyObject *k) {
  return run(kCheckDeclared, m, a, k);
}

// Private, for ValidationProfile("PDF/A-2b"): the code of a profile text, parsed as every call
// parses its profile argument.
PyObject *py_profile_code(PyObject *, PyObject *text) {
  // Accepts str subclasses as well, then parses exactly as the profile arguments are parsed, so
  // the same names are accepted and the same ValueError is raised.
  if (!PyUnicode_Check(text)) {
    PyErr_SetString(PyExc_TypeError, kProfileTypeError);
    return nullptr;
  }
  std::optional<ValidationProfile> profile;
  if (!parse_profile_text(text, profile))
    return nullptr;
  return text_to_py(profile_code(*profile));
}

// Private: the content summary of a PDF as JSON text, for debugging and tests.
PyObject *py_content_summary(PyObject *module, PyObject *args, PyObject *kwargs) {
  // Takes bytes and optional limits only; no profile is involved.
  static const char *keywords[] = {"data", "limits", nullptr};
  ModuleState &state = *module_state(module);
  PyObject *input = nullptr;
  PyObject *limits_obj = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$O:_content_summary",
                                   const_cast<char **>(keywords), &input, &limits_obj))
    return nullptr;
  if (!PyBytes_Check(input)) {
    PyErr_Format(PyExc_TypeError, "_content_summary() argument 'data' must be bytes, not %.200s",
                 Py_TYPE(input)->tp_name);
    return nullptr;
  }
  SafetyLimits limits;
  if (!convert_limits(state, "_content_summary", limits_obj, limits))
    return nullptr;
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t *>(PyBytes_AS_STRING(input)),
                                      static_cast<std::size_t>(PyBytes_GET_SIZE(input)));
  // `data` points into the bytes object, which the argument tuple keeps alive while the GIL is
  // released.
  auto result = call_without_gil([&] { return content_summary_json(data, limits); });
  if (!result)
    return nullptr;
  if (!result->has_value()) {
    raise_validation_error(state, result->error());
    return nullptr;
  }
  // The JSON is decoded as strict UTF-8, so invalid bytes would raise here rather than be replaced
  // as text_to_py does.
  return PyUnicode_FromStringAndSize((*result)->data(), static_cast<Py_ssize_t>((*result)->size()));
}

// The three macros are spliced into the docstrings by string-literal concatenation and undefined
// after the method table.
#define VELT_ERRORS_DOC                                                                            \
  "Raises FileNotFoundError or OSError when the file cannot be read, ParseError when the\n"        \
  "input is not a readable PDF, SafetyLimitError when it exceeds a limit, and ProfileError\n"      \
  "when no profile is given and the document declares none (without default_profile) or an\n"    \
  "invalid one."

#define VELT_ARGS_DOC                                                                              \
  "profile is None (use the profile the document declares in its XMP metadata), a\n"               \
  "ValidationProfile, or a profile name such as '2b' or 'PDF/A-2b'. default_profile, given\n"      \
  "the same way, is the profile of a document that declares none. limits is None (the\n"          \
  "defaults) or a SafetyLimits object. A document that declares both a PDF/A and the PDF/UA\n"    \
  "profile raises ProfileError when no profile is given: validate_declared reports on each.\n"    \
  "\n" VELT_ERRORS_DOC

#define VELT_LISTING_DOC                                                                           \
  "max_failures_per_rule is how many findings each failing rule lists, each as its own\n"         \
  "failure with its message, object and page: 1 (the default) gives the rule's first finding,\n"  \
  "0 lists every one. checks.failed counts every finding either way."

// Keyword-taking functions have three parameters, so they are cast through void* to PyCFunction;
// METH_KEYWORDS tells the interpreter to call them with kwargs. Each docstring's first line
// followed by "--" and a blank line becomes the function's __text_signature__. The empty entry
// ends the table.
PyMethodDef module_methods[] = {
    {"validate_pdf", reinterpret_cast<PyCFunction>(reinterpret_cast<void *>(&py_validate_pdf)),
     METH_VARARGS | METH_KEYWORDS,
     "validate_pdf(path, *, profile=None, limits=None, default_profile=None,\n"
     "             max_failures_per_rule=1)\n--\n\n"
     "Validate the PDF file at path (a str or path-like object) and return a ValidationReport.\n"
     "\n" VELT_ARGS_DOC "\n\n" VELT_LISTING_DOC},
    {"is_pdf_compliant",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void *>(&py_is_pdf_compliant)),
     METH_VARARGS | METH_KEYWORDS,
     "is_pdf_compliant(path, *, profile=None, limits=None, default_profile=None)\n--\n\n"
     "Return whether the PDF file at path is compliant, stopping at the first failure.\n"
     "\n" VELT_ARGS_DOC},
    {"validate_pdf_bytes",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void *>(&py_validate_pdf_bytes)),
     METH_VARARGS | METH_KEYWORDS,
     "validate_pdf_bytes(data, *, profile=None, limits=None, default_profile=None,\n"
     "                   max_failures_per_rule=1)\n--\n\n"
     "Validate a PDF held in a bytes object and return a ValidationReport (without source).\n"
     "\n" VELT_ARGS_DOC "\n\n" VELT_LISTING_DOC},
    {"is_pdf_compliant_bytes",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void *>(&py_is_pdf_compliant_bytes)),
     METH_VARARGS | METH_KEYWORDS,
     "is_pdf_compliant_bytes(data, *, profile=None, limits=None, default_profile=None)\n--\n\n"
     "Return whether a PDF held in a bytes object is compliant, stopping at the first failure.\n"
     "\n" VELT_ARGS_DOC},
    {"validate_declared",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void *>(&py_validate_declared)),
     METH_VARARGS | METH_KEYWORDS,
     "validate_declared(path_or_bytes, *, limits=None, default_profile=None,\n"
     "                  max_failures_per_rule=1)\n--\n\n"
     "Validate a PDF against every profile it declares and return a list of ValidationReport,\n"
     "one per profile, PDF/A first: a document may declare a PDF/A profile and PDF/UA-1.\n"
     "path_or_bytes is a bytes object holding the PDF, or a str or path-like object naming the\n"
     "file. default_profile is the profile of a document that declares none. limits is None or\n"
     "a SafetyLimits object.\n"
     "\n" VELT_ERRORS_DOC "\n\n" VELT_LISTING_DOC},
    {"_check_declared",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void *>(&py_check_declared)),
     METH_VARARGS | METH_KEYWORDS,
     "_check_declared(path_or_bytes, *, limits=None, default_profile=None,\n"
     "                max_failures_per_rule=1)\n--\n\n"
     "Private, for the command: validate_declared stopping at the first failure, as a list of\n"
     "(ValidationProfile, bool)."},
    {"_profile_code", &py_profile_code, METH_O,
     "_profile_code(text, /)\n--\n\n"
     "Private: the code ('2b', 'ua1', ...) of a profile name, or ValueError."},
    {"_restore", &restore_object, METH_VARARGS,
     "_restore(cls, state, /)\n--\n\nRebuild a pickled velt object from its class and state."},
    {"_content_summary",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void *>(&py_content_summary)),
     METH_VARARGS | METH_KEYWORDS,
     "_content_summary(data, *, limits=None)\n--\n\n"
     "Private, for debugging and tests; not part of the API and may change at any time.\n"
     "Run the content pass alone over a PDF held in a bytes object and return what it\n"
     "recorded as JSON text. Raises as validate_pdf_bytes does."},
    {},
};

#undef VELT_ARGS_DOC
#undef VELT_LISTING_DOC
#undef VELT_ERRORS_DOC

// ---- module lifecycle --------------------------------------------------------------------------

bool add_type(PyObject *module, PyTypeObject *type) { return PyModule_AddType(module, type) == 0; }

// The qualified name gives the exceptions their module in repr and pickling. PyModule_AddObjectRef
// adds its own reference, so `slot` keeps the one that module_clear releases.
bool add_exception(PyObject *module, PyObject *&slot, const char *name, const char *doc,
                   PyObject *base) {
  std::string qualified = std::string("velt._velt.") + name;
  slot = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  return slot != nullptr && PyModule_AddObjectRef(module, name, slot) == 0;
}

// Creates the module's types and exceptions in the needed order: safety_limits_type before any
// call uses convert_limits, and ValidationError before the three subclasses that take it as base.
int module_exec(PyObject *module) {
  return guarded(-1, [&] {
    ModuleState &state = *module_state(module);
    if (!create_result_types(module, state))
      return -1;
    if ((state.safety_limits_type = create_safety_limits_type(module)) == nullptr)
      return -1;
    // PyModule_AddType adds each type under its own name with a new reference; the state keeps the
    // original one.
    for (PyTypeObject *type :
         {state.validation_report_type, state.validation_failure_type, state.pdf_document_type,
          state.pdf_object_id_type, state.validation_counts_type,
          state.validation_check_counts_type, state.safety_limits_type}) {
      if (!add_type(module, type))
        return -1;
    }
    if (!add_exception(module, state.validation_error, "ValidationError",
                       "Base class of the errors that end a validation.", PyExc_Exception) ||
        !add_exception(module, state.parse_error, "ParseError",
                       "The input could not be read as a PDF document.", state.validation_error) ||
        !add_exception(module, state.safety_limit_error, "SafetyLimitError",
                       "The input exceeded one of the SafetyLimits.", state.validation_error) ||
        !add_exception(module, state.profile_error, "ProfileError",
                       "No profile was given and the document declares none, or an invalid one.",
                       state.validation_error))
      return -1;
    return 0;
  });
}

// Lists the same eleven objects that module_clear releases; the two must be kept in step. With no
// state there is nothing to visit.
template <class Visit> int visit_state(ModuleState *state, Visit &&visit) {
  if (state == nullptr)
    return 0;
  PyObject *objects[] = {
      reinterpret_cast<PyObject *>(state->validation_report_type),
      reinterpret_cast<PyObject *>(state->validation_failure_type),
      reinterpret_cast<PyObject *>(state->pdf_document_type),
      reinterpret_cast<PyObject *>(state->pdf_object_id_type),
      reinterpret_cast<PyObject *>(state->validation_counts_type),
      reinterpret_cast<PyObject *>(state->validation_check_counts_type),
      reinterpret_cast<PyObject *>(state->safety_limits_type),
      state->validation_error,
      state->parse_error,
      state->safety_limit_error,
      state->profile_error,
  };
  for (PyObject *o : objects) {
    // A nonzero return from the visitor stops the walk and is handed back unchanged.
    if (int r = visit(o))
      return r;
  }
  return 0;
}

int module_traverse(PyObject *module, visitproc visit, void *arg) {
  // Py_VISIT expands to use the names `visit` and `arg`, which the lambda captures from this
  // function's parameters; it returns early with the visitor's nonzero result and skips null
  // slots.
  return visit_state(module_state(module), [&](PyObject *o) {
    Py_VISIT(o);
    return 0;
  });
}

int module_clear(PyObject *module) {
  ModuleState *state = module_state(module);
  if (state == nullptr)
    return 0;
  // Py_CLEAR nulls each slot as it releases it, so a second call, e.g. module_free after a
  // garbage-collector clear, does nothing more.
  Py_CLEAR(state->validation_report_type);
  Py_CLEAR(state->validation_failure_type);
  Py_CLEAR(state->pdf_document_type);
  Py_CLEAR(state->pdf_object_id_type);
  Py_CLEAR(state->validation_counts_type);
  Py_CLEAR(state->validation_check_counts_type);
  Py_CLEAR(state->safety_limits_type);
  Py_CLEAR(state->validation_error);
  Py_CLEAR(state->parse_error);
  Py_CLEAR(state->safety_limit_error);
  Py_CLEAR(state->profile_error);
  return 0;
}

// m_free receives the module object as a void pointer and simply runs the clear.
void module_free(void *module) { module_clear(static_cast<PyObject *>(module)); }

// Multi-phase initialisation: module_exec runs after the module object and its zero-filled state
// have been created.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&module_exec)},
    {0, nullptr},
};

// The module's __doc__; the per-call detail lives in the method docstrings.
constexpr const char kModuleDoc[] =
    "PDF/A and PDF/UA conformance validation.\n"
    "\n"
    "validate_pdf() and validate_pdf_bytes() return a ValidationReport with every rule failure;\n"
    "is_pdf_compliant() and is_pdf_compliant_bytes() answer only whether the document is\n"
    "compliant and stop at the first failure. All four release the GIL while they work, so\n"
    "several threads can validate at once. Inputs are untrusted: SafetyLimits bounds the work\n"
    "one input can cause.";

} // namespace

// A nonzero m_size gives each module object its own ModuleState, reached through module_state;
// traverse, clear and free manage the references held there.
PyModuleDef velt_module_def = {
    PyModuleDef_HEAD_INIT, "velt._velt",    kModuleDoc,   sizeof(ModuleState), module_methods,
    module_slots,          module_traverse, module_clear, module_free,
};

} // namespace velt::binding

// The function name must match the module's last name component, _velt; PyModuleDef_Init returns
// the definition for multi-phase initialisation instead of a built module.
PyMODINIT_FUNC PyInit__velt(void) { return PyModuleDef_Init(&velt::binding::velt_module_def); }
