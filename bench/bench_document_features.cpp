// bench_document_features: the document-level features and the validation of embedded PDF
// files, with time and peak memory per figure:
//   1. a PDF/A-2b chain of attachments to the nesting cap, validated lazily, beside the sum of
//      its members' single validations (each member alone, its attachment not a PDF);
//   2. 10 distinct PDF/A-2b attachments per level to the cap (11,110 nested validations), at
//      the default limits;
//   3. 10^5 optional-content configurations sharing one Order (in memory);
//   4. 5 x 10^5 pages under a 250-deep Pages chain inheriting their boxes (in memory).
// Each figure runs in a child process so that its peak resident memory is its own. Never run as
// a test.
#include "validation/core/validation.hpp"
#include "validation/document/plan.hpp"
#include "validation/structure/structure_tree.hpp"

#include "bench_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace velt_bench;
using Bytes = std::vector<uint8_t>;
using velt::PdfObject;
using velt::PdfObjectId;
using velt::pdf::PdfArray;
using velt::pdf::PdfDictionary;

const std::string kXmp =
    "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "    <rdf:Description rdf:about=\"\"\n"
    "        xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
    "      <pdfaid:part>2</pdfaid:part>\n"
    "      <pdfaid:conformance>B</pdfaid:conformance>\n"
    "    </rdf:Description>\n"
    "  </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

// A one-page PDF/A-2b file embedding `attachments` (Flate-compressed, each under F and UF of its
// own specification in the EmbeddedFiles name tree); `serial` makes its bytes distinct.
Bytes pdfa2b_file(const std::vector<const Bytes *> &attachments, uint64_t serial) {
  std::vector<std::string> objects;
  auto add = [&](std::string body) {
    objects.push_back(std::move(body));
    return objects.size();
  };
  auto stream = [](const std::string &entries, const std::string &data) {
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
  };
  add(""); // the catalog, written last
  add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  add(stream("/Type /Metadata /Subtype /XML", kXmp));
  std::string names;
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    const std::size_t file =
        add(stream("/Type /EmbeddedFile /Filter /FlateDecode",
                   deflate(std::string(attachments[i]->begin(), attachments[i]->end()))));
    const std::size_t spec = add("<< /Type /Filespec /F (a.pdf) /UF (a.pdf) /EF << /F " +
                                 std::to_string(file) + " 0 R /UF " + std::to_string(file) +
                                 " 0 R >> >>");
    names += "(f" + std::to_string(i) + ") " + std::to_string(spec) + " 0 R ";
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R";
  if (!attachments.empty())
    objects[0] += " /Names << /EmbeddedFiles << /Names [" + names + "] >> >>";
  objects[0] += " >>";

  char id[40];
  std::snprintf(id, sizeof id, "%032llx", static_cast<unsigned long long>(serial));
  const std::string out = pdf_file(objects, "/ID [<" + std::string(id) + "> <" + id + ">]");
  return Bytes(out.begin(), out.end());
}

bool lazy_2b(const Bytes &data) {
  auto result = velt::validate_bytes_lazy(data, velt::ValidationProfile::PdfA2b, {});
  if (!result) {
    std::printf("failed: %s\n", result.error().message().c_str());
    std::exit(1);
  }
  return result->is_compliant;
}

void chain_to_the_cap() {
  // Members from the innermost out; each one alone embeds the same bytes with a header that is
  // no PDF, so that nothing nested is validated.
  std::vector<Bytes> members{pdfa2b_file({}, 1)};
  std::vector<Bytes> alone{members.back()};
  for (uint32_t level = 0; level < velt::kMaxNestedValidationDepth; ++level) {
    Bytes disguised = members.back();
    disguised[0] = 'X';
    alone.push_back(pdfa2b_file({&disguised}, level + 2));
    members.push_back(pdfa2b_file({&members.back()}, level + 2));
  }
  constexpr int kRounds = 20;
  double single = 0;
  for (const Bytes &member : alone) {
    const double start = cpu_ms();
    for (int i = 0; i < kRounds; ++i)
      if (!lazy_2b(member))
        std::printf("a member is not compliant\n");
    single += (cpu_ms() - start) / kRounds;
  }
  const double start = cpu_ms();
  bool compliant = true;
  for (int i = 0; i < kRounds; ++i)
    compliant = lazy_2b(members.back()) && compliant;
  const double nested = (cpu_ms() - start) / kRounds;
  std::printf("a chain of %u nested PDF/A-2b files (%zu bytes outside): %.3f ms of CPU per "
              "validation (%s) beside %.3f ms for its %zu members alone: %.2fx (goal: under 2x)\n",
              velt::kMaxNestedValidationDepth, members.back().size(), nested,
              compliant ? "compliant" : "NOT compliant", single, alone.size(), nested / single);
}

void fan_out_to_the_cap() {
  // Level by level from the innermost: 10 distinct files, each embedding the 10 of the level
  // below.
  std::vector<Bytes> level;
  uint64_t serial = 1;
  for (int i = 0; i < 10; ++i)
    level.push_back(pdfa2b_file({}, serial++));
  for (uint32_t depth = 1; depth < velt::kMaxNestedValidationDepth; ++depth) {
    std::vector<const Bytes *> below;
    for (const Bytes &file : level)
      below.push_back(&file);
    std::vector<Bytes> next;
    for (int i = 0; i < 10; ++i)
      next.push_back(pdfa2b_file(below, serial++));
    level = std::move(next);
  }
  std::vector<const Bytes *> below;
  for (const Bytes &file : level)
    below.push_back(&file);
  const Bytes root = pdfa2b_file(below, serial++);
  const auto wall = Clock::now();
  const double start = cpu_ms();
  const bool compliant = lazy_2b(root);
  std::printf("10 attachments per level to the cap (11,110 nested validations, %.1f MB "
              "outside): %.0f ms (CPU %.0f ms), %s, within the default limits\n",
              root.size() / 1e6, ms_since(wall), cpu_ms() - start,
              compliant ? "compliant" : "NOT compliant");
}

PdfObject dictionary(PdfDictionary d) { return PdfObject(PdfObject::Value(std::move(d))); }
PdfObject array(PdfArray a) { return PdfObject(PdfObject::Value(std::move(a))); }

void inspect(const velt::pdf::LoadedDocument &document, const std::vector<velt::PageEntry> &pages,
             const char *label, double units, const char *unit) {
  const velt::Catalog catalog{document.objects.at({1, 0}).as_dictionary(), PdfObjectId{1, 0}};
  velt::NestingContext nesting{std::span<const uint8_t>()};
  const auto wall = Clock::now();
  const double start = cpu_ms();
  auto summary = velt::document_features::inspect(
      document, catalog, pages, {},
      velt::InspectionPlan::for_profile(velt::ValidationProfile::PdfA2b).document_features,
      nesting);
  const double cpu = cpu_ms() - start;
  if (!summary) {
    std::printf("%s: failed: %s\n", label, summary.error().message().c_str());
    std::exit(1);
  }
  std::printf("%s: %.1f ms (CPU %.1f ms), %.2f M %s/s of CPU time; %zu order and %zu box "
              "findings\n",
              label, ms_since(wall), cpu, units / cpu / 1000.0, unit,
              summary->optional_content_invalid_orders.size(),
              summary->invalid_page_boundaries.size());
}

void shared_order() {
  velt::pdf::LoadedDocument document;
  constexpr uint32_t kGroups = 10, kConfigurations = 100'000;
  PdfArray groups;
  for (uint32_t i = 0; i < kGroups; ++i) {
    const PdfObjectId id{100 + i, 0};
    PdfDictionary group;
    group.set("Type", PdfObject::name("OCG"));
    document.objects[id] = dictionary(std::move(group));
    groups.push_back(PdfObject::reference(id));
  }
  document.objects[{2, 0}] = array(groups); // the shared Order
  // D and 10^5 - 1 more: 10^6 Order values walked, the default object limit.
  PdfArray configs;
  for (uint32_t i = 0; i < kConfigurations; ++i) {
    PdfDictionary config;
    config.set("Name", PdfObject::string("configuration " + std::to_string(i)));
    config.set("Order", PdfObject::reference({2, 0}));
    configs.push_back(dictionary(std::move(config)));
  }
  PdfDictionary properties;
  properties.set("OCGs", array(std::move(groups)));
  properties.set("D", std::move(configs.front()));
  configs.erase(configs.begin());
  properties.set("Configs", array(std::move(configs)));
  PdfDictionary catalog;
  catalog.set("OCProperties", dictionary(std::move(properties)));
  document.objects[{1, 0}] = dictionary(std::move(catalog));
  inspect(document, {}, "10^5 optional-content configurations sharing one Order",
          kConfigurations, "configurations");
}

void deep_inherited_boxes() {
  velt::pdf::LoadedDocument document;
  constexpr uint32_t kDepth = 250, kPages = 500'000;
  PdfDictionary root;
  root.set("MediaBox", array({PdfObject::integer(0), PdfObject::integer(0),
                              PdfObject::integer(612), PdfObject::integer(792)}));
  root.set("CropBox", array({PdfObject::integer(0), PdfObject::integer(0),
                             PdfObject::integer(2), PdfObject::integer(2)}));
  document.objects[{10, 0}] = dictionary(std::move(root));
  for (uint32_t i = 1; i < kDepth; ++i) {
    PdfDictionary node;
    node.set("Parent", PdfObject::reference({10 + i - 1, 0}));
    document.objects[{10 + i, 0}] = dictionary(std::move(node));
  }
  const PdfObjectId deepest{10 + kDepth - 1, 0};
  std::vector<velt::PageEntry> pages;
  pages.reserve(kPages);
  for (uint32_t i = 0; i < kPages; ++i) {
    const PdfObjectId id{1000 + i, 0};
    PdfDictionary page;
    page.set("Parent", PdfObject::reference(deepest));
    document.objects[id] = dictionary(std::move(page));
  }
  for (uint32_t i = 0; i < kPages; ++i) {
    const PdfObjectId id{1000 + i, 0};
    pages.push_back({id, document.objects.at(id).as_dictionary()});
  }
  document.objects[{1, 0}] = dictionary({});
  inspect(document, pages, "5x10^5 pages under a 250-deep Pages chain", kPages, "pages");
}

} // namespace

// With an argument (1-4), runs that figure alone in this process (for a profiler).
int main(int argc, char **argv) {
  const std::function<void()> figures[] = {chain_to_the_cap, fan_out_to_the_cap, shared_order,
                                           deep_inherited_boxes};
  return run_figures(argc, argv, figures);
}
