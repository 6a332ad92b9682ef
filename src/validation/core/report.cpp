/*
 * Renders a ValidationReport as readable text or as one compact JSON object. The text form prints
 * fixed header lines for profile, result, counts and document summary, then one line per failure
 * from ValidationFailure::display. The JSON form writes the same summary plus each failure's
 * fields through JsonWriter, with members in a fixed order.
 */
#include "validation/core/report.hpp"

#include "validation/core/format.hpp"
#include "validation/core/json.hpp"

namespace velt {

std::string_view category_display(FailureCategory c) {
  return c == FailureCategory::Metadata ? "Metadata" : "Conformance";
}

std::string_view category_code(FailureCategory c) {
  return c == FailureCategory::Metadata ? "metadata" : "conformance";
}

std::string ValidationFailure::display() const {
  std::string out = format("[{}] {}: {}", rule_id, category_display(category), message);
  // The object reference is appended only when present, giving for example [R] Conformance: msg
  // (object 12 0).
  if (object_id)
    out += format(" (object {} {})", object_id->object_number, object_id->generation);
  return out;
}

std::string ValidationReport::display() const {
  std::string out;
  out += format("{} validation\n", profile == ValidationProfile::PdfUa1 ? "PDF/UA" : "PDF/A");
  out += format("Profile: {}\n", profile_display(profile));
  // A compliant report is worded as having no failures in the implemented checks rather than as a
  // plain pass.
  out += format("Result: {}\n", is_compliant ? "no failures in implemented checks" : "failed");
  out += format("Rules: {} passed, {} failed, {} total\n", rules.passed, rules.failed, rules.total);
  out += format("Checks: {} failed\n", checks.failed);
  out += format("Document: PDF {}, {} page(s), {} object(s)\n", document.version,
                document.page_count, document.object_count);
  for (const auto &f : failures) {
    out += f.display();
    out.push_back('\n');
  }
  return out;
}

std::string ValidationReport::to_json() const {
  JsonWriter w;
  w.begin_object();
  // The file member is left out when there is no source, whereas object_id and page below are
  // always written, as null when absent.
  if (source) {
    w.key("file");
    w.string(*source);
  }
  w.key("profile");
  // The profile is written as its short code, such as 2u, not as its display name.
  w.string(profile_code(profile));
  w.key("compliant");
  w.boolean(is_compliant);
  w.key("rules");
  w.begin_object();
  w.key("total");
  w.unsigned_integer(rules.total);
  w.key("passed");
  w.unsigned_integer(rules.passed);
  w.key("failed");
  w.unsigned_integer(rules.failed);
  w.end_object();
  w.key("checks");
  w.begin_object();
  w.key("failed");
  w.unsigned_integer(checks.failed);
  w.end_object();
  // The summary the text rendering prints, so a record is complete without the text.
  w.key("document");
  w.begin_object();
  w.key("version");
  w.string(document.version);
  w.key("encrypted");
  w.boolean(document.encrypted);
  w.key("page_count");
  w.unsigned_integer(document.page_count);
  w.key("object_count");
  w.unsigned_integer(document.object_count);
  w.end_object();
  w.key("failures");
  w.begin_array();
  for (const auto &f : failures) {
    w.begin_object();
    w.key("rule");
    w.string(f.rule_id);
    w.key("message");
    w.string(f.message);
    w.key("object_id");
    if (f.object_id) {
      w.begin_object();
      w.key("object_number");
      w.unsigned_integer(f.object_id->object_number);
      w.key("generation");
      w.unsigned_integer(f.object_id->generation);
      w.end_object();
    } else {
      w.null();
    }
    w.key("page");
    if (f.page)
      w.unsigned_integer(*f.page);
    else
      w.null();
    w.key("category");
    // The category uses the lower-case code, metadata or conformance, unlike the capitalised text
    // form.
    w.string(category_code(f.category));
    w.end_object();
  }
  w.end_array();
  w.end_object();
  // take() is rvalue-qualified, so the writer is moved from and its buffer is handed over.
  return std::move(w).take();
}

} // namespace velt
