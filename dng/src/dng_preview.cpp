/*
 * Append takes ownership of a non-null preview and ignores null ones.
 */
#include "dng/dng_preview.h"

void dng_preview_list::Append(AutoPtr<dng_preview>& preview) {
  if (preview) fPreviews.emplace_back(preview.Release());
}
