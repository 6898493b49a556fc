#pragma once

#include <cstdint>

// How the CR3 box walker treats the four-character box types it knows.
enum class Cr3BoxClass {
  Unlisted = 0,   // not in the table
  Container = 1,  // its payload is a list of child boxes
  Leaf = 2,       // its payload is data
  Special = 3,    // read by the walker itself (uuid, dref)
};

// Class of a box type given as four characters (no terminating NUL needed).
Cr3BoxClass cr3BoxClass(const char* type);

// Box identifiers of the uuid boxes a CR3 file carries.
extern const uint8_t kCr3CanonMetadataUuid[16];  // inside moov: CCTP, CMT1..CMT4, THMB
extern const uint8_t kCr3XmpUuid[16];            // XMP packet
extern const uint8_t kCr3PreviewUuid[16];        // large preview ("PRVW")
