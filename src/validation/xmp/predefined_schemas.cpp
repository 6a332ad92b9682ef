/*
 * Answers whether a namespace and a local name belong to the predefined XMP schemas that PDF/A
 * accepts, and with which value type, then reports the packet properties that break these tables.
 * Each table packs a namespace's rows into one string. build_index splits a table once, on first
 * use, into a namespace-to-name-to-type map whose views point into the literals. PDF/A-1 uses the
 * base table alone; with pdfa_part_2_or_3 the addition table is searched first. The two
 * inspections walk every property of the model and collect braced names into sorted sets.
 */
#include "validation/xmp/predefined_schemas.hpp"

#include "validation/xmp/extension_schemas.hpp"
#include "validation/xmp/namespaces.hpp"
#include "validation/xmp/value_types.hpp"

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velt {

namespace {

// The rows of one namespace: "name=type" items separated by '|'.
struct SchemaRows {
  // The URI is the exact key of the index, so the Dublin Core alias has no rows of its own.
  std::string_view namespace_uri;
  // Each row is a local name, then '=', then the type key handed to value_type_matches, such as
  // "seq propername" or "lang alt".
  std::string_view rows;
};

// The XMP Specification (2004) schemas that PDF/A-1 accepts: 172 properties.
constexpr SchemaRows kBaseRows[] = {
    {xmp_ns::kDc, "contributor=bag propername|coverage=text|creator=seq propername|"
                  "date=seq date|description=lang alt|format=mimetype|identifier=text|"
                  "language=bag locale|publisher=bag propername|relation=bag text|"
                  "rights=lang alt|source=text|subject=bag text|title=lang alt|type=bag text"},
    {xmp_ns::kXmp, "Advisory=bag text|BaseURL=url|CreateDate=date|CreatorTool=agentname|"
                   "Identifier=bag text|MetadataDate=date|ModifyDate=date|Nickname=text|"
                   "Thumbnails=alt thumbnail"},
    {xmp_ns::kXmpRights, "Certificate=url|Marked=boolean|Owner=bag propername|"
                         "UsageTerms=lang alt|WebStatement=url"},
    {xmp_ns::kXmpMM, "DerivedFrom=resourceref|DocumentID=uri|History=seq resourceevent|"
                     "InstanceID=uri|LastURL=url|ManageTo=uri|ManageUI=uri|"
                     "ManagedFrom=resourceref|Manager=agentname|ManagerVariant=text|"
                     "RenditionClass=renditionclass|RenditionOf=resourceref|"
                     "RenditionParams=text|SaveID=integer|VersionID=text|Versions=seq version"},
    {xmp_ns::kXmpBJ, "JobRef=bag job"},
    {xmp_ns::kXmpTPg, "MaxPageSize=dimensions|NPages=integer"},
    {xmp_ns::kPdf, "Keywords=text|PDFVersion=text|Producer=agentname"},
    {xmp_ns::kPhotoshop, "AuthorsPosition=text|CaptionWriter=propername|Category=text|City=text|"
                         "Country=text|Credit=text|DateCreated=date|Headline=text|"
                         "Instructions=text|Source=text|State=text|SupplementalCategories=text|"
                         "TransmissionReference=text|Urgency=integer"},
    {xmp_ns::kTiff,
     "Artist=propername|BitsPerSample=seq integer|Compression=integer|Copyright=lang alt|"
     "DateTime=date|ImageDescription=lang alt|ImageLength=integer|ImageWidth=integer|"
     "Make=propername|Model=propername|Orientation=integer|PhotometricInterpretation=integer|"
     "PlanarConfiguration=integer|PrimaryChromaticities=seq rational|"
     "ReferenceBlackWhite=seq rational|ResolutionUnit=integer|SamplesPerPixel=integer|"
     "Software=agentname|TransferFunction=seq integer|WhitePoint=seq rational|"
     "XResolution=rational|YCbCrCoefficients=seq rational|YCbCrPositioning=integer|"
     "YCbCrSubSampling=seq integer|YResolution=rational"},
    {xmp_ns::kExif,
     "ApertureValue=rational|BrightnessValue=rational|CFAPattern=cfapattern|ColorSpace=integer|"
     "ComponentsConfiguration=seq integer|CompressedBitsPerPixel=rational|Contrast=integer|"
     "CustomRendered=integer|DateTimeDigitized=date|DateTimeOriginal=date|"
     "DeviceSettingDescription=devicesettings|DigitalZoomRatio=rational|ExifVersion=text|"
     "ExposureBiasValue=rational|ExposureIndex=rational|ExposureMode=integer|"
     "ExposureProgram=integer|ExposureTime=rational|FNumber=rational|FileSource=integer|"
     "Flash=flash|FlashEnergy=rational|FlashpixVersion=text|FocalLength=rational|"
     "FocalLengthIn35mmFilm=integer|FocalPlaneResolutionUnit=integer|"
     "FocalPlaneXResolution=rational|FocalPlaneYResolution=rational|GPSAltitude=rational|"
     "GPSAltitudeRef=integer|GPSAreaInformation=text|GPSDOP=rational|GPSDestBearing=rational|"
     "GPSDestBearingRef=text|GPSDestDistance=rational|GPSDestDistanceRef=text|"
     "GPSDestLatitude=gpscoordinate|GPSDestLongitude=gpscoordinate|GPSDifferential=integer|"
     "GPSImgDirection=rational|GPSImgDirectionRef=text|GPSLatitude=gpscoordinate|"
     "GPSLongitude=gpscoordinate|GPSMapDatum=text|GPSMeasureMode=integer|"
     "GPSProcessingMethod=text|GPSSatellites=text|GPSSpeed=rational|GPSSpeedRef=text|"
     "GPSStatus=text|GPSTimeStamp=date|GPSTrack=rational|GPSTrackRef=text|GPSVersionID=text|"
     "GainControl=integer|ISOSpeedRatings=seq integer|ImageUniqueID=text|LightSource=integer|"
     "MakerNote=text|MaxApertureValue=rational|MeteringMode=integer|OECF=oecf/sfr|"
     "PixelXDimension=integer|PixelYDimension=integer|RelatedSoundFile=text|"
     "Saturation=integer|SceneCaptureType=integer|SceneType=integer|SensingMethod=integer|"
     "Sharpness=integer|ShutterSpeedValue=rational|SpatialFrequencyResponse=oecf/sfr|"
     "SpectralSensitivity=text|SubjectArea=seq integer|SubjectDistance=rational|"
     "SubjectDistanceRange=integer|SubjectLocation=seq integer|UserComment=lang alt|"
     "WhiteBalance=integer"},
    {xmp_ns::kPdfaId, "amd=text|conformance=text|part=integer"},
};

// The properties that PDF/A-2 and PDF/A-3 accept in addition: 110 rows.
constexpr SchemaRows kAdditionRows[] = {
    {xmp_ns::kPdfaId, "corr=text"},
    {xmp_ns::kXmp, "Label=text|Rating=real"},
    {xmp_ns::kXmpTPg, "Fonts=bag font|Colorants=seq colorant|PlateNames=seq text"},
    {xmp_ns::kXmpDM,
     "projectRef=projectlink|videoFrameRate=text|videoFrameSize=dimensions|"
     "videoPixelAspectRatio=rational|videoAlphaUnityIsTransparent=boolean|"
     "videoAlphaPremultipleColor=colorant|videoCompressor=text|audioSampleRate=integer|"
     "audioCompressor=text|speakerPlacement=text|fileDataRate=rational|tapeName=text|"
     "altTapeName=text|startTimecode=timecode|altTimecode=timecode|duration=time|scene=text|"
     "shotName=text|shotDate=date|shotLocation=text|logComment=text|markers=seq marker|"
     "contributedMedia=bag media|absPeakAudioFilePath=uri|relativePeakAudioFilePath=uri|"
     "videoModDate=date|audioModDate=date|metadataModDate=date|artist=text|album=text|"
     "trackNumber=integer|genre=text|copyright=text|releaseDate=date|composer=text|"
     "engineer=text|tempo=real|instrument=text|introTime=time|outCue=time|"
     "relativeTimestamp=time|loop=boolean|numberOfBeats=real|"
     "timeScaleParams=timescalestretch|resampleParams=resamplestretch|"
     "beatSpliceParams=beatsplicestretch|videoPixelDepth=text|videoColorSpace=text|"
     "videoAlphaMode=text|videoFieldOrder=text|pullDown=text|audioSampleType=text|"
     "audioChannelType=text|key=text|stretchMode=text|timeSignature=text|scaleType=text"},
    {xmp_ns::kCrs,
     "AutoBrightness=boolean|AutoContrast=boolean|AutoExposure=boolean|AutoShadows=boolean|"
     "BlueHue=integer|BlueSaturation=integer|Brightness=integer|CameraProfile=text|"
     "ChromaticAberrationB=integer|ChromaticAberrationR=integer|ColorNoiseReduction=integer|"
     "Contrast=integer|CropTop=real|CropLeft=real|CropBottom=real|CropRight=real|"
     "CropAngle=real|CropWidth=real|CropHeight=real|CropUnits=integer|Exposure=real|"
     "GreenHue=integer|GreenSaturation=integer|HasCrop=boolean|HasSettings=boolean|"
     "LuminanceSmoothing=integer|RawFileName=text|RedHue=integer|RedSaturation=integer|"
     "Saturation=integer|Shadows=integer|ShadowTint=integer|Sharpness=integer|"
     "Temperature=integer|Tint=integer|ToneCurveName=text|Version=text|"
     "VignetteAmount=integer|VignetteMidpoint=integer|WhiteBalance=text|ToneCurve=seq text"},
    {xmp_ns::kAux, "Lens=text|SerialNumber=text"},
    {xmp_ns::kPhotoshop, "SupplementalCategories=bag text"},
    {xmp_ns::kExif, "ExifVersion=text|FlashpixVersion=text|GPSMeasureMode=text"},
};

// Longer than every predefined namespace URI: such a URI is never hashed, however long it is.
constexpr std::size_t kLongestPredefinedUri = 64;

// Holds one table in indexed form. Its views borrow the constexpr literals, which last for the
// whole program.
struct PartIndex {
  // namespace -> local name -> type key
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::string_view>>
      types;
  // This counts parsed rows, not distinct names: a name repeated in one namespace is counted twice
  // but keeps its first type.
  std::size_t rows = 0;
};

template <std::size_t N> PartIndex build_index(const SchemaRows (&schemas)[N]) {
  PartIndex index;
  for (const SchemaRows &schema : schemas) {
    auto &names = index.types[schema.namespace_uri];
    std::string_view rest = schema.rows;
    while (!rest.empty()) {
      // For "Keywords=text|PDFVersion=text", the first pass takes row "Keywords=text" and leaves
      // "PDFVersion=text". The second finds no '|', takes the whole rest as the row and empties
      // rest, which ends the loop.
      const std::size_t bar = rest.find('|');
      const std::string_view row = rest.substr(0, bar);
      rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
      const std::size_t equals = row.find('=');
      // The name is the text before '=' and the type is the text after it; emplace keeps an
      // earlier entry for the same name.
      names.emplace(row.substr(0, equals), row.substr(equals + 1));
      ++index.rows;
    }
  }
  return index;
}

const PartIndex &base_index() {
  // The function-local static is built once, on the first call, and since C++11 its initialisation
  // is thread-safe.
  static const PartIndex index = build_index(kBaseRows);
  return index;
}

const PartIndex &addition_index() {
  static const PartIndex index = build_index(kAdditionRows);
  return index;
}

std::optional<std::string_view> find_type(const PartIndex &index, std::string_view ns,
                                          std::string_view name) {
  if (ns.size() > kLongestPredefinedUri)
    return std::nullopt;
  // Looks up the namespace first, then the local name within it; a miss at either step gives
  // nothing.
  const auto schema = index.types.find(ns);
  if (schema == index.types.end())
    return std::nullopt;
  const auto row = schema->second.find(name);
  if (row == schema->second.end())
    return std::nullopt;
  return row->second;
}

// The names the packet's extension schemas declare for predefined namespaces.
class DeclaredInPredefined {
public:
  DeclaredInPredefined(const ExtensionSchemaDefinitions &declared, bool pdfa_part_2_or_3);
  [[nodiscard]] bool contains(std::string_view ns, std::string_view name) const {
    const auto names = names_.find(ns);
    // The transparent std::less<> comparators let a string_view be looked up without building a
    // std::string.
    return names != names_.end() && names->second.contains(name);
  }

private:
  // names_ holds views, not copies, of the declared names, so the definitions given to the
  // constructor must outlive this object.
  std::map<std::string_view, std::set<std::string_view, std::less<>>, std::less<>> names_;
};

} // namespace

bool predefined_xmp2004_namespace(std::string_view namespace_uri, bool pdfa_part_2_or_3) {
  // With the flag false, namespaces that only the addition table lists, such as the camera-raw and
  // DynamicMedia ones, are not predefined.
  if (namespace_uri.size() > kLongestPredefinedUri)
    return false;
  return base_index().types.contains(namespace_uri) ||
         (pdfa_part_2_or_3 && addition_index().types.contains(namespace_uri));
}

std::optional<std::string_view> predefined_xmp2004_type(std::string_view namespace_uri,
                                                        std::string_view local_name,
                                                        bool pdfa_part_2_or_3) {
  // The addition table is tried first, so its type wins where both tables list a name. photoshop
  // SupplementalCategories is "text" for PDF/A-1 but "bag text" with the flag, and exif
  // GPSMeasureMode changes from "integer" to "text".
  if (pdfa_part_2_or_3)
    if (auto type = find_type(addition_index(), namespace_uri, local_name))
      return type;
  return find_type(base_index(), namespace_uri, local_name);
}

// Returns the number of rows parsed from each table, duplicates included.
std::size_t predefined_xmp2004_base_row_count() { return base_index().rows; }
std::size_t predefined_xmp2004_addition_row_count() { return addition_index().rows; }

DeclaredInPredefined::DeclaredInPredefined(const ExtensionSchemaDefinitions &declared,
                                           bool pdfa_part_2_or_3) {
  // Only declarations in namespaces that are predefined at this part level are kept. Declared
  // names widen the test in inspect_predefined_xmp_properties without changing the tables.
  for (const auto &[name, type] : declared.properties)
    if (predefined_xmp2004_namespace(name.first, pdfa_part_2_or_3))
      names_[name.first].insert(name.second);
}

std::set<std::string> inspect_predefined_xmp_properties(const XmpPropertyModel &model,
                                                        bool pdfa_part_2_or_3,
                                                        const ExtensionSchemaDefinitions &declared) {
  FindingTextSet found;
  const DeclaredInPredefined declarations(declared, pdfa_part_2_or_3);
  for (const XmpProperty &property : model.xmp_properties()) {
    const auto ns = property.namespace_uri();
    // Properties with no namespace, or with a namespace outside the tables at this part level, are
    // skipped.
    if (!ns || !predefined_xmp2004_namespace(*ns, pdfa_part_2_or_3))
      continue;
    // A name is defined if the table lists it or a packet extension schema declares it for that
    // namespace. pdf:Trapped is absent from the pdf rows, so it is reported for PDF/A-1 unless
    // declared.
    if (!predefined_xmp2004_type(*ns, property.local_name(), pdfa_part_2_or_3) &&
        !declarations.contains(*ns, property.local_name()))
      found.insert(braced_name(*ns, property.local_name()));
  }
  // The result is a std::set, so each finding appears once and in sorted order.
  return found.take();
}

std::set<std::string> inspect_predefined_xmp_value_types(const XmpPropertyModel &model,
                                                         bool pdfa_part_2_or_3) {
  // Declarations are not consulted here: a predefined name is checked against the table's type
  // even when an extension schema declares it again.
  FindingTextSet found;
  for (const XmpProperty &property : model.xmp_properties()) {
    const auto ns = property.namespace_uri();
    if (!ns)
      continue;
    // A name that the table lacks is the undefined-property rules' finding alone: it has no
    // type whose shape it could miss.
    if (const auto type = predefined_xmp2004_type(*ns, property.local_name(), pdfa_part_2_or_3))
      if (!value_type_matches(property, *type))
        found.insert(braced_name(*ns, property.local_name()) + " (" + std::string(*type) + ")");
  }
  return found.take();
}

} // namespace velt
