// bench_structure: the structure walk's speed and peak memory on documents built in memory (so
// that the figures are the walk's, not the parser's):
//   1. a tree of 10^6 elements (Sect > 1,000 x (P with an MCID, Figure with Alt, L > LI));
//   2. a role map that is one chain of 10^6 custom names ending in Sect;
//   3. one Table (a head row and 9 rows of 10 cells) shared by 10^5 elements;
//   4. the costliest grid within the default limits: 1,000 rows of 1,000 cells.
// Each figure runs in a child process so that its peak resident memory is its own. Never run as
// a test.
#include "validation/structure/structure_tree.hpp"

#include "bench_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using namespace velt_bench;
using velt::PdfObject;
using velt::PdfObjectId;
using velt::pdf::PdfArray;
using velt::pdf::PdfDictionary;

PdfObject dictionary(PdfDictionary d) { return PdfObject(PdfObject::Value(std::move(d))); }
PdfObject array(PdfArray a) { return PdfObject(PdfObject::Value(std::move(a))); }

struct Builder {
  velt::pdf::LoadedDocument document;
  uint32_t next = 10;

  PdfObjectId add(PdfObject value) {
    const PdfObjectId id{next++, 0};
    document.objects[id] = std::move(value);
    return id;
  }
  PdfDictionary element(const char *type, PdfObjectId parent) {
    PdfDictionary d;
    d.set("S", PdfObject::name(type));
    d.set("P", PdfObject::reference(parent));
    return d;
  }
};

// The step bound (the object count) is raised: every kid entry visited is a step.
velt::SafetyLimits bench_limits() {
  velt::SafetyLimits limits;
  limits.max_object_count = 100'000'000;
  return limits;
}

void run(Builder &builder, PdfObjectId root, const char *label, uint64_t elements,
         const velt::SafetyLimits &limits = bench_limits()) {
  PdfDictionary catalog;
  catalog.set("Type", PdfObject::name("Catalog"));
  catalog.set("MarkInfo", [] {
    PdfDictionary m;
    m.set("Marked", PdfObject::boolean(true));
    return dictionary(std::move(m));
  }());
  catalog.set("StructTreeRoot", PdfObject::reference(root));
  velt::DocumentFeatureSummary summary;
  const auto start = Clock::now();
  const double cpu_start = cpu_ms();
  auto result = velt::inspect_structure_tree(builder.document, catalog, limits, 0x0333, summary);
  const double ms = ms_since(start);
  const double cpu = cpu_ms() - cpu_start;
  if (!result) {
    std::printf("%s: failed: %s\n", label, result.error().message().c_str());
    std::exit(1);
  }
  std::printf("%s: %.1f ms (CPU %.1f ms)", label, ms, cpu);
  if (elements != 0)
    std::printf(", %.2f M elements/s of CPU time", static_cast<double>(elements) / cpu / 1000.0);
  std::printf("; %zu intersections, %zu undetermined headers\n",
              summary.table_cells_with_intersections.size(),
              summary.table_cells_with_undetermined_headers.size());
}

PdfObjectId root_with(Builder &builder, PdfArray kids, PdfDictionary extra = {}) {
  PdfDictionary root = std::move(extra);
  root.set("Type", PdfObject::name("StructTreeRoot"));
  root.set("K", array(std::move(kids)));
  return builder.add(dictionary(std::move(root)));
}

void million_elements() {
  Builder b;
  const PdfObjectId root{1, 0}, page{2, 0}, sect{3, 0};
  b.document.objects[page] = dictionary({});
  PdfArray sect_kids;
  uint64_t elements = 1;
  for (int i = 0; i < 200'000; ++i) {
    PdfDictionary p = b.element("P", sect);
    p.set("Pg", PdfObject::reference(page));
    p.set("K", PdfObject::integer(i));
    sect_kids.push_back(PdfObject::reference(b.add(dictionary(std::move(p)))));
    PdfDictionary figure = b.element("Figure", sect);
    figure.set("Alt", PdfObject::string("a figure"));
    sect_kids.push_back(PdfObject::reference(b.add(dictionary(std::move(figure)))));
    const PdfObjectId list{b.next++, 0};
    const PdfObjectId item = b.add(dictionary(b.element("LI", list)));
    PdfDictionary body = b.element("LBody", item);
    const PdfObjectId body_id = b.add(dictionary(std::move(body)));
    PdfDictionary li = b.element("LI", list);
    li.set("K", PdfObject::reference(body_id));
    b.document.objects[item] = dictionary(std::move(li));
    PdfDictionary l = b.element("L", sect);
    l.set("K", array({PdfObject::reference(item)}));
    b.document.objects[list] = dictionary(std::move(l));
    sect_kids.push_back(PdfObject::reference(list));
    elements += 5;
  }
  PdfDictionary s = b.element("Sect", root);
  s.set("Lang", PdfObject::string("en"));
  s.set("K", array(std::move(sect_kids)));
  b.document.objects[sect] = dictionary(std::move(s));
  PdfDictionary r;
  r.set("K", PdfObject::reference(sect));
  b.document.objects[root] = dictionary(std::move(r));
  run(b, root, "10^6 elements", elements);
}

void role_map_chain() {
  Builder b;
  PdfDictionary role_map;
  constexpr int kNames = 1'000'000;
  for (int i = 0; i < kNames; ++i)
    role_map.set("X" + std::to_string(i),
                 PdfObject::name(i + 1 < kNames ? "X" + std::to_string(i + 1) : "Sect"));
  PdfDictionary extra;
  extra.set("RoleMap", dictionary(std::move(role_map)));
  const PdfObjectId root = root_with(b, {}, std::move(extra));
  auto &root_dictionary = std::get<PdfDictionary>(b.document.objects[root].value());
  root_dictionary.set("K", dictionary(b.element("X0", root)));
  run(b, root, "a role-map chain of 10^6 names", 0);
}

// Rows of `columns` cells; the first row are column headers.
PdfObjectId table(Builder &b, PdfObjectId parent, int rows, int columns) {
  const PdfObjectId table_id{b.next++, 0};
  PdfArray row_refs;
  PdfDictionary header_scope;
  header_scope.set("O", PdfObject::name("Table"));
  header_scope.set("Scope", PdfObject::name("Column"));
  const PdfObjectId scope = b.add(dictionary(std::move(header_scope)));
  for (int r = 0; r < rows; ++r) {
    const PdfObjectId row_id{b.next++, 0};
    PdfArray cells;
    for (int c = 0; c < columns; ++c) {
      PdfDictionary cell = b.element(r == 0 ? "TH" : "TD", row_id);
      if (r == 0)
        cell.set("A", PdfObject::reference(scope));
      cells.push_back(dictionary(std::move(cell)));
    }
    PdfDictionary row = b.element("TR", table_id);
    row.set("K", array(std::move(cells)));
    b.document.objects[row_id] = dictionary(std::move(row));
    row_refs.push_back(PdfObject::reference(row_id));
  }
  PdfDictionary t = b.element("Table", parent);
  t.set("K", array(std::move(row_refs)));
  b.document.objects[table_id] = dictionary(std::move(t));
  return table_id;
}

void shared_table() {
  Builder b;
  const PdfObjectId root{1, 0};
  const PdfObjectId shared = table(b, root, 10, 10);
  PdfArray kids(100'000, PdfObject::reference(shared));
  PdfDictionary r;
  r.set("K", array(std::move(kids)));
  b.document.objects[root] = dictionary(std::move(r));
  run(b, root, "a Table of 10x10 cells shared by 10^5 elements", 100'000ULL * 111);
}

void largest_grid() {
  Builder b;
  const PdfObjectId root{1, 0};
  const PdfObjectId grid = table(b, root, 1000, 1000);
  PdfDictionary r;
  r.set("K", PdfObject::reference(grid));
  b.document.objects[root] = dictionary(std::move(r));
  run(b, root, "a grid of 1000x1000 cells", 1'001'001);
}

} // namespace

// With an argument (1-4), runs that figure alone in this process (for a profiler).
int main(int argc, char **argv) {
  const std::function<void()> figures[] = {million_elements, role_map_chain, shared_table,
                                           largest_grid};
  return run_figures(argc, argv, figures);
}
