/*
 * Checks the pdfaExtension:schemas container of an XMP packet and uses the properties and value
 * types it declares. SchemaInspection walks each schema description, then its property and
 * value-type descriptions and their fields, adding numbered test failures to a set the caller
 * owns. Value types declared in one schema description are first collected into a KnownXmpTypes,
 * so that the valueType texts of its properties and fields can be checked against them.
 * extension_schema_property_definitions reads the same descriptions into maps of declared
 * properties and types without checking their shape. The two property inspections then resolve
 * each namespace through a DeclaredNamespaces cache and report undeclared properties and declared
 * ones of the wrong shape.
 */
#include "validation/xmp/extension_schemas.hpp"

#include "validation/xmp/namespaces.hpp"
#include "validation/xmp/predefined_schemas.hpp"

#include <array>
#include <optional>
#include <unordered_map>

namespace velt {

namespace {

// The value types a declared property or field may name without declaring them.
constexpr std::array<std::string_view, 28> kBuiltinTypeKeys = {
    "agentname",     "any",           "boolean",        "cfapattern",
    "colorant",      "date",          "devicesettings", "dimensions",
    "flash",         "gpscoordinate", "integer",        "job",
    "lang alt",      "locale",        "mimetype",       "oecf/sfr",
    "propername",    "rational",      "real",           "renditionclass",
    "resourceevent", "resourceref",   "text",           "thumbnail",
    "uri",           "url",           "version",        "xpath",
};

// The container words of a type key, each with its following space.
constexpr std::array<std::string_view, 3> kContainerWords = {"bag ", "seq ", "alt "};

// Splits the leading container words off a key: their indexes in kContainerWords, outermost
// first, and what follows them.
struct ContainerSplit {
  std::vector<uint8_t> words;
  std::string_view core;
};

// Strips words until none matches, so "bag seq text" gives words {0, 1} and core "text". Each word
// must be followed by a space, so "bag" alone or "bagtext" stays whole as the core.
ContainerSplit split_container_words(std::string_view key) {
  ContainerSplit split;
  for (;;) {
    bool stripped = false;
    // The break restarts the scan from the first word after each strip, so any order and any
    // repetition of words is taken apart.
    for (uint8_t i = 0; i < kContainerWords.size(); ++i) {
      if (key.starts_with(kContainerWords[i])) {
        split.words.push_back(i);
        key.remove_prefix(kContainerWords[i].size());
        stripped = true;
        break;
      }
    }
    if (!stripped)
      break;
  }
  split.core = key;
  return split;
}

// The description structures that may appear inside pdfaExtension:schemas, with their fields.
constexpr std::array<std::string_view, 5> kSchemaFields = {"schema", "namespaceURI", "prefix",
                                                           "property", "valueType"};
constexpr std::array<std::string_view, 4> kPropertyFields = {"name", "valueType", "category",
                                                             "description"};
constexpr std::array<std::string_view, 5> kValueTypeFields = {"type", "namespaceURI", "prefix",
                                                              "description", "field"};
constexpr std::array<std::string_view, 3> kFieldFields = {"name", "valueType", "description"};

// The fields of a description struct; a description that is no struct has none, so every
// required field of it is missing.
std::vector<XmpProperty> description_fields(const XmpProperty &description) {
  // A description that is not a struct gives an empty list, so no field is undefined and every
  // field lookup on it finds nothing.
  auto fields = structured_xmp_fields(description);
  return fields ? std::move(*fields) : std::vector<XmpProperty>{};
}

// The first field with that expanded name (the RDF grammar already refuses a repeated one).
std::optional<XmpProperty> field_named(const std::vector<XmpProperty> &fields,
                                       std::string_view namespace_uri, std::string_view name) {
  for (const XmpProperty &field : fields)
    if (field.is(namespace_uri, name))
      return field;
  return std::nullopt;
}

// True when any field lies outside the structure's namespace or has a local name missing from
// `allowed`; a field with no namespace counts as outside. An empty field list gives false.
template <std::size_t N>
bool has_undefined_fields(const std::vector<XmpProperty> &fields, std::string_view namespace_uri,
                          const std::array<std::string_view, N> &allowed) {
  for (const XmpProperty &field : fields) {
    const auto ns = field.namespace_uri();
    if (!ns || *ns != namespace_uri)
      return true;
    bool declared = false;
    for (const std::string_view name : allowed)
      declared = declared || field.local_name() == name;
    if (!declared)
      return true;
  }
  return false;
}

// A name with no recoverable written prefix fails, like one written with another prefix.
bool written_with_prefix(const XmpProperty &field, std::string_view text, std::string_view prefix) {
  const auto written = field.prefix(text);
  return written && *written == prefix;
}

// A text field of a description: present, simple and written with the structure's prefix.
bool text_field_valid(const std::optional<XmpProperty> &field, std::string_view text,
                      std::string_view prefix) {
  // A missing field fails.
  return field && field->is_simple() && written_with_prefix(*field, text, prefix);
}

// A list field of a description: an rdf:Seq of structs, written with the structure's prefix.
bool sequence_field_valid(const XmpProperty &field, std::string_view text,
                          std::string_view prefix) {
  // An empty Seq passes, because the item loop has nothing to reject.
  if (field.array_kind() != ArrayKind::Seq || !written_with_prefix(field, text, prefix))
    return false;
  for (const XmpProperty &item : field.array_items())
    if (!structured_xmp_fields(item))
      return false;
  return true;
}

// Absent both when the field is missing and when it has no value.
std::optional<std::string_view> field_value(const std::vector<XmpProperty> &fields,
                                            std::string_view namespace_uri, std::string_view name) {
  const auto field = field_named(fields, namespace_uri, name);
  return field ? field->value() : std::nullopt;
}

// A missing field gives an empty list, so callers loop over nothing.
std::vector<XmpProperty> field_items(const std::vector<XmpProperty> &fields,
                                     std::string_view namespace_uri, std::string_view name) {
  const auto field = field_named(fields, namespace_uri, name);
  return field ? field->array_items() : std::vector<XmpProperty>{};
}

// Reads each written prefix from the packet text and adds test numbers to the caller's set, so
// repeated failures of one test collapse into one entry. Test 1 is shared by all four description
// levels for fields outside their namespace or field list.
class SchemaInspection {
public:
  SchemaInspection(std::string_view text, std::set<uint8_t> &failed)
      : text_(text), failed_(failed) {}

  // A container that is not a Bag, or is written with another prefix, fails test 2, but its items
  // are still inspected whatever its array kind.
  void container(const XmpProperty &schemas) {
    if (schemas.array_kind() != ArrayKind::Bag ||
        !written_with_prefix(schemas, text_, "pdfaExtension"))
      fail(2);
    for (const XmpProperty &schema : schemas.array_items())
      schema_description(schema);
  }

private:
  void fail(uint8_t test) { failed_.insert(test); }

  // Runs tests 1 and 3 to 7 on one schema description, then descends into its property and
  // value-type descriptions. Declared type keys are gathered before any property is checked, so a
  // property may name a type declared after it. Types are gathered even when the valueType list
  // fails test 7.
  void schema_description(const XmpProperty &schema) {
    namespace ns = xmp_ns;
    const std::vector<XmpProperty> fields = description_fields(schema);
    if (has_undefined_fields(fields, ns::kPdfaSchema, kSchemaFields))
      fail(1);
    constexpr std::string_view prefix = "pdfaSchema";
    if (!text_field_valid(field_named(fields, ns::kPdfaSchema, "schema"), text_, prefix))
      fail(3);
    if (!text_field_valid(field_named(fields, ns::kPdfaSchema, "namespaceURI"), text_, prefix))
      fail(4);
    if (!text_field_valid(field_named(fields, ns::kPdfaSchema, "prefix"), text_, prefix))
      fail(5);

    // The value types of this description are known to its own properties and fields only.
    KnownXmpTypes known;
    const auto value_types = field_named(fields, ns::kPdfaSchema, "valueType");
    const std::vector<XmpProperty> type_items =
        value_types ? value_types->array_items() : std::vector<XmpProperty>{};
    // A type description without a valued type field adds nothing, so a property naming that type
    // fails test 9.
    for (const XmpProperty &type : type_items)
      if (const auto name = field_value(description_fields(type), ns::kPdfaType, "type"))
        known.add(xmp_type_key(*name));

    const auto properties = field_named(fields, ns::kPdfaSchema, "property");
    // A missing property or valueType list is no failure; only a present but malformed one fails
    // test 6 or 7.
    if (properties && !sequence_field_valid(*properties, text_, prefix))
      fail(6);
    if (value_types && !sequence_field_valid(*value_types, text_, prefix))
      fail(7);
    if (properties)
      for (const XmpProperty &property : properties->array_items())
        property_description(property, known);
    for (const XmpProperty &type : type_items)
      value_type_description(type, known);
  }

  // Tests 1 and 8 to 11 on one property description, with its valueType checked against the
  // schema's built-in and declared keys.
  void property_description(const XmpProperty &property, const KnownXmpTypes &known) {
    namespace ns = xmp_ns;
    constexpr std::string_view prefix = "pdfaProperty";
    const std::vector<XmpProperty> fields = description_fields(property);
    if (has_undefined_fields(fields, ns::kPdfaProperty, kPropertyFields))
      fail(1);
    if (!text_field_valid(field_named(fields, ns::kPdfaProperty, "name"), text_, prefix))
      fail(8);
    if (!known_type_field_valid(field_named(fields, ns::kPdfaProperty, "valueType"), prefix, known))
      fail(9);
    const auto category = field_named(fields, ns::kPdfaProperty, "category");
    const auto category_value = category ? category->value() : std::nullopt;
    // The category must be a valid text field whose value is exactly "internal" or "external". The
    // comparison is case-sensitive, so "Internal" fails test 10.
    if (!text_field_valid(category, text_, prefix) || !category_value ||
        (*category_value != "internal" && *category_value != "external"))
      fail(10);
    if (!text_field_valid(field_named(fields, ns::kPdfaProperty, "description"), text_, prefix))
      fail(11);
  }

  // Tests 1 and 12 to 16 on one value-type description; a type without a field list has nothing
  // further to check.
  void value_type_description(const XmpProperty &type, const KnownXmpTypes &known) {
    namespace ns = xmp_ns;
    constexpr std::string_view prefix = "pdfaType";
    const std::vector<XmpProperty> fields = description_fields(type);
    if (has_undefined_fields(fields, ns::kPdfaType, kValueTypeFields))
      fail(1);
    if (!text_field_valid(field_named(fields, ns::kPdfaType, "type"), text_, prefix))
      fail(12);
    if (!text_field_valid(field_named(fields, ns::kPdfaType, "namespaceURI"), text_, prefix))
      fail(13);
    if (!text_field_valid(field_named(fields, ns::kPdfaType, "prefix"), text_, prefix))
      fail(14);
    if (!text_field_valid(field_named(fields, ns::kPdfaType, "description"), text_, prefix))
      fail(15);
    const auto field_list = field_named(fields, ns::kPdfaType, "field");
    if (!field_list)
      return;
    if (!sequence_field_valid(*field_list, text_, prefix))
      fail(16);
    for (const XmpProperty &field : field_list->array_items())
      field_description(field, known);
  }

  // Tests 1 and 17 to 19 on one field of a structured value type. Its valueType is looked up in
  // the same schema's known keys.
  void field_description(const XmpProperty &field, const KnownXmpTypes &known) {
    namespace ns = xmp_ns;
    constexpr std::string_view prefix = "pdfaField";
    const std::vector<XmpProperty> fields = description_fields(field);
    if (has_undefined_fields(fields, ns::kPdfaField, kFieldFields))
      fail(1);
    if (!text_field_valid(field_named(fields, ns::kPdfaField, "name"), text_, prefix))
      fail(17);
    if (!known_type_field_valid(field_named(fields, ns::kPdfaField, "valueType"), prefix, known))
      fail(18);
    if (!text_field_valid(field_named(fields, ns::kPdfaField, "description"), text_, prefix))
      fail(19);
  }

  // Fails first on the text-field rules, so a missing or mis-prefixed valueType never reaches the
  // lookup. It also fails when the field has no value.
  bool known_type_field_valid(const std::optional<XmpProperty> &field, std::string_view prefix,
                              const KnownXmpTypes &known) const {
    if (!text_field_valid(field, text_, prefix))
      return false;
    const auto type = field->value();
    return type && xmp_type_is_known(known, *type);
  }

  // The packet text, read only to recover how each name was written.
  std::string_view text_;
  // The caller owns this set and must keep it alive for as long as the inspection runs.
  std::set<uint8_t> &failed_;
};

// Visits the items of every top-level pdfaExtension:schemas property without the Bag or prefix
// checks that SchemaInspection::container makes.
template <class Visit>
void for_each_schema_description(const XmpPropertyModel &model, Visit visit) {
  for (const XmpProperty &container : model.top_level_properties())
    if (container.is(xmp_ns::kPdfaExtension, "schemas"))
      for (const XmpProperty &schema : container.array_items())
        visit(schema);
}

// The declared properties grouped by namespace, and what each namespace met in the packet is:
// predefined, declared or neither. A namespace URI is interned once by the XML tree, so one
// URI used by many properties is resolved once, by the address of its text: a megabyte URI on
// a million attributes costs one comparison, not a million.
class DeclaredNamespaces {
public:
  using Names = std::map<std::string_view, std::string_view, std::less<>>;
  // Holds null pointers when the packet declares nothing for the namespace. The pointers refer
  // into the DeclaredNamespaces object and into the definitions, so both must outlive the entry.
  struct Entry {
    bool predefined = false;
    const Names *names = nullptr;
    const ExtensionTypeMap *types = nullptr;

    // With no declared names for the namespace, every local name is undeclared.
    [[nodiscard]] std::optional<std::string_view> type_of(std::string_view name) const {
      if (names == nullptr)
        return std::nullopt;
      const auto found = names->find(name);
      return found == names->end() ? std::nullopt : std::optional(found->second);
    }
  };

  // The string_views in by_namespace_ point into the strings of `definitions`, which must outlive
  // this object. Since `properties` has unique keys, no emplace here is ever refused.
  DeclaredNamespaces(const ExtensionSchemaDefinitions &definitions, bool pdfa_part_2_or_3)
      : definitions_(definitions), pdfa_part_2_or_3_(pdfa_part_2_or_3) {
    for (const auto &[name, type] : definitions.properties)
      by_namespace_[name.first].emplace(name.second, type);
  }

  // A cache hit needs the same address and length. An equal URI stored at another address misses
  // and is resolved again to the same entry. Returned references stay valid across later calls,
  // because rehashing an unordered_map does not move its elements.
  const Entry &resolve(std::string_view namespace_uri) {
    const Key key{namespace_uri.data(), namespace_uri.size()};
    if (const auto cached = cache_.find(key); cached != cache_.end())
      return cached->second;
    Entry entry;
    entry.predefined = predefined_xmp2004_namespace(namespace_uri, pdfa_part_2_or_3_);
    if (const auto names = by_namespace_.find(namespace_uri); names != by_namespace_.end())
      entry.names = &names->second;
    if (const auto types = definitions_.types.find(namespace_uri);
        types != definitions_.types.end())
      entry.types = &types->second;
    return cache_.emplace(key, entry).first->second;
  }

private:
  using Key = std::pair<const char *, std::size_t>;
  struct KeyHash {
    std::size_t operator()(const Key &key) const {
      // Mixes the pointer hash with the shifted length hash, so keys that share one value but not
      // the other tend to differ.
      return std::hash<const char *>{}(key.first) ^ (std::hash<std::size_t>{}(key.second) << 1);
    }
  };

  const ExtensionSchemaDefinitions &definitions_;
  bool pdfa_part_2_or_3_;
  std::map<std::string_view, Names, std::less<>> by_namespace_;
  std::unordered_map<Key, Entry, KeyHash> cache_;
};

// A declared type as findings name it: cut like the names around it.
std::string capped_type(std::string_view type) {
  if (type.size() <= kMaxNamePartBytes)
    return std::string(type);
  std::size_t cut = kMaxNamePartBytes;
  // The cut > 0 guard stops the walk at the start of a text made only of continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(type[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(type.substr(0, cut)) + "...";
}

} // namespace

// Each built-in key is its own core with no container words, so each of them is known under any
// wrapping.
KnownXmpTypes::KnownXmpTypes() {
  for (const std::string_view key : kBuiltinTypeKeys)
    add(key);
}

// Finds or creates the node of the core, then walks one child per container word from the
// innermost outwards and marks the final node. For example, "bag seq foo" creates foo, then foo's
// seq child, then that node's bag child.
void KnownXmpTypes::add(std::string_view key) {
  const ContainerSplit split = split_container_words(key);
  auto core = cores_.find(split.core);
  if (core == cores_.end()) {
    // The new index is the size before the push, which is exactly the index the pushed node
    // receives.
    core = cores_.emplace(std::string(split.core), static_cast<uint32_t>(nodes_.size())).first;
    nodes_.emplace_back();
  }
  uint32_t node = core->second;
  // Innermost word first, so that a lookup can stop at the first known key on its way out.
  for (auto word = split.words.rbegin(); word != split.words.rend(); ++word) {
    // The value is copied out, and the child link is written before emplace_back, because
    // emplace_back may reallocate nodes_ and would leave a reference into it dangling.
    uint32_t next = nodes_[node].children[*word];
    if (next == kNoNode) {
      next = static_cast<uint32_t>(nodes_.size());
      nodes_[node].children[*word] = next;
      nodes_.emplace_back();
    }
    node = next;
  }
  nodes_[node].known = true;
}

// For example, if "bag foo" was added, then "alt bag foo" is known: foo is not, but its bag child
// is marked. By contrast "seq foo" is unknown, because foo has no seq child. "bag seq text" is
// known as soon as the core "text" is.
bool KnownXmpTypes::contains(std::string_view key) const {
  // The key is known when some suffix left after dropping leading container words is a key
  // added here: the suffixes share the core and differ in the container words before it.
  const ContainerSplit split = split_container_words(key);
  const auto core = cores_.find(split.core);
  if (core == cores_.end())
    return false;
  uint32_t node = core->second;
  // A known core makes every wrapping of it known, so the walk stops before reading any word.
  if (nodes_[node].known)
    return true;
  for (auto word = split.words.rbegin(); word != split.words.rend(); ++word) {
    node = nodes_[node].children[*word];
    if (node == kNoNode)
      return false;
    if (nodes_[node].known)
      return true;
  }
  return false;
}

bool xmp_type_is_known(const KnownXmpTypes &known, std::string_view type) {
  return known.contains(xmp_type_key(type));
}

// Inspects every top-level schemas container into one set. A packet with none gives an empty set.
std::set<uint8_t> inspect_extension_schemas(const XmpPropertyModel &model) {
  std::set<uint8_t> failed;
  SchemaInspection inspection(model.text(), failed);
  for (const XmpProperty &container : model.top_level_properties())
    if (container.is(xmp_ns::kPdfaExtension, "schemas"))
      inspection.container(container);
  return failed;
}

// A schema description without a namespaceURI value contributes nothing. Later declarations of the
// same namespace and name replace earlier ones, because every store is insert_or_assign.
ExtensionSchemaDefinitions extension_schema_property_definitions(const XmpPropertyModel &model) {
  namespace ns = xmp_ns;
  ExtensionSchemaDefinitions definitions;
  for_each_schema_description(model, [&](const XmpProperty &schema) {
    const std::vector<XmpProperty> fields = description_fields(schema);
    const auto namespace_uri = field_value(fields, ns::kPdfaSchema, "namespaceURI");
    if (!namespace_uri)
      return;
    const std::string schema_namespace(*namespace_uri);
    for (const XmpProperty &property : field_items(fields, ns::kPdfaSchema, "property")) {
      const std::vector<XmpProperty> property_fields = description_fields(property);
      const auto name = field_value(property_fields, ns::kPdfaProperty, "name");
      const auto type = field_value(property_fields, ns::kPdfaProperty, "valueType");
      if (name && type)
        definitions.properties.insert_or_assign({schema_namespace, std::string(*name)},
                                                std::string(*type));
    }
    for (const XmpProperty &type : field_items(fields, ns::kPdfaSchema, "valueType")) {
      const std::vector<XmpProperty> type_fields = description_fields(type);
      const auto type_name = field_value(type_fields, ns::kPdfaType, "type");
      if (!type_name)
        continue;
      // A type with a missing or empty field list stays simple. One with fields becomes
      // structured, with an empty namespace when none is given.
      ExtensionTypeDefinition definition = ExtensionSimpleType{};
      const std::vector<XmpProperty> field_list = field_items(type_fields, ns::kPdfaType, "field");
      if (!field_list.empty()) {
        ExtensionStructuredType structured;
        structured.namespace_uri =
            std::string(field_value(type_fields, ns::kPdfaType, "namespaceURI").value_or(""));
        for (const XmpProperty &field : field_list) {
          const std::vector<XmpProperty> field_fields = description_fields(field);
          const auto field_name = field_value(field_fields, ns::kPdfaField, "name");
          const auto field_type = field_value(field_fields, ns::kPdfaField, "valueType");
          if (field_name && field_type)
            structured.fields.insert_or_assign(std::string(*field_name), std::string(*field_type));
        }
        definition = std::move(structured);
      }
      // Types are keyed by xmp_type_key, which is the form KnownXmpTypes and the value checker
      // look them up by.
      definitions.types[schema_namespace].insert_or_assign(xmp_type_key(*type_name),
                                                           std::move(definition));
    }
  });
  return definitions;
}

// Properties with no namespace are skipped, and predefined namespaces are never reported. The
// finding set keeps one entry per braced name however often it occurs.
std::set<std::string>
inspect_undefined_extension_xmp_properties(const XmpPropertyModel &model,
                                           const ExtensionSchemaDefinitions &definitions,
                                           bool pdfa_part_2_or_3) {
  FindingTextSet found;
  DeclaredNamespaces declared(definitions, pdfa_part_2_or_3);
  for (const XmpProperty &property : model.xmp_properties()) {
    const auto ns = property.namespace_uri();
    if (!ns)
      continue;
    const DeclaredNamespaces::Entry &entry = declared.resolve(*ns);
    if (!entry.predefined && !entry.type_of(property.local_name()))
      found.insert(braced_name(*ns, property.local_name()));
  }
  return found.take();
}

// Reports declared extension properties whose values do not match their declared type. The
// declared type text is capped, so long declarations give bounded findings.
std::set<std::string>
inspect_extension_xmp_value_types(const XmpPropertyModel &model,
                                  const ExtensionSchemaDefinitions &definitions,
                                  bool pdfa_part_2_or_3) {
  FindingTextSet found;
  DeclaredNamespaces declared(definitions, pdfa_part_2_or_3);
  // The declared types live in `definitions`, so the checker reads each once for all properties.
  ValueTypeChecker checker;
  // Each namespace is resolved once through the cache, however many properties share it.
  for (const XmpProperty &property : model.xmp_properties()) {
    const auto ns = property.namespace_uri();
    if (!ns)
      continue;
    const DeclaredNamespaces::Entry &entry = declared.resolve(*ns);
    const auto type = entry.type_of(property.local_name());
    // In a predefined namespace only a name that the table lacks and the packet declares is an
    // extension property; the table's names keep their table type (a redeclaration is ignored).
    if (entry.predefined &&
        (!type || predefined_xmp2004_type(*ns, property.local_name(), pdfa_part_2_or_3)))
      continue;
    // A property without a declaration is the definition rules' finding alone: it has no
    // declared shape to miss.
    if (type && !checker.matches(property, *type, entry.types))
      found.insert(braced_name(*ns, property.local_name()) + " (" + capped_type(*type) + ")");
  }
  return found.take();
}

} // namespace velt
