/*
 * Maps four-character box types of ISO base media and CR3 files to the way the box walker treats
 * them: as a container of child boxes, as leaf data, or as a box it reads itself. It also defines
 * the three 16-byte identifiers the walker compares against uuid box payloads. Lookup is a linear
 * byte comparison over the table, and any type not listed comes back as Unlisted. The walker can
 * still override the class for particular paths, for example the Canon uuid inside moov or a
 * non-CRAW stsd.
 */
#include "cr3_box_types.h"

#include <cstring>

namespace {

struct BoxTypeEntry {
  // Five chars hold the literal's terminating NUL, but only the first four bytes are ever
  // compared.
  char type[5];
  Cr3BoxClass boxClass;
};

constexpr Cr3BoxClass C = Cr3BoxClass::Container;
constexpr Cr3BoxClass L = Cr3BoxClass::Leaf;
constexpr Cr3BoxClass S = Cr3BoxClass::Special;

// ISO base media boxes and the Canon boxes of CR3 files.
constexpr BoxTypeEntry kBoxTypes[] = {
    {"dinf", C}, {"edts", C}, {"fiin", C}, {"ipro", C}, {"iprp", C}, {"mdia", C}, {"meco", C}, {"mere", C}, {"mfra", C},
    {"minf", C}, {"moof", C}, {"moov", C}, {"mvex", C}, {"paen", C}, {"schi", C}, {"sinf", C}, {"skip", C}, {"stbl", C},
    {"stsd", C}, {"strk", C}, {"tapt", C}, {"traf", C}, {"trak", C}, {"CCTP", C}, {"CRAW", C},

    {"cdsc", L}, {"colr", L}, {"dimg", L}, {"free", L}, {"frma", L}, {"ftyp", L}, {"hdlr", L}, {"hvcC", L}, {"iinf", L},
    {"iloc", L}, {"infe", L}, {"ipco", L}, {"ipma", L}, {"iref", L}, {"irot", L}, {"ispe", L}, {"meta", L}, {"mvhd", L},
    {"pitm", L}, {"pixi", L}, {"schm", L}, {"thmb", L}, {"tkhd", L}, {"url ", L}, {"urn ", L}, {"JPEG", L}, {"CDI1", L},
    {"CMP1", L}, {"CNCV", L}, {"CCDT", L}, {"CTBO", L}, {"CMT1", L}, {"CMT2", L}, {"CMT3", L}, {"CMT4", L}, {"CNOP", L},
    {"THMB", L}, {"co64", L}, {"mdat", L}, {"mdhd", L}, {"nmhd", L}, {"stsc", L}, {"stsz", L}, {"stts", L}, {"vmhd", L},

    {"dref", S}, {"uuid", S},
};

}  // namespace

// The caller must supply at least four readable bytes. The match is byte-exact and case-sensitive,
// so "cmp1" is Unlisted while "CMP1" is Leaf, and "url " needs its trailing space.
Cr3BoxClass cr3BoxClass(const char* type) {
  for (const BoxTypeEntry& entry : kBoxTypes)
    if (std::memcmp(entry.type, type, 4) == 0) return entry.boxClass;
  return Cr3BoxClass::Unlisted;
}

// Each identifier is compared byte for byte with the 16 bytes that follow a uuid box's type. Only
// an exact match gets the handling noted in the header.
const uint8_t kCr3CanonMetadataUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                           0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
const uint8_t kCr3XmpUuid[16] = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                                 0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};
const uint8_t kCr3PreviewUuid[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                     0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
