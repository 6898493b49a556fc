/*
 * Library set-up makes one call to twindle::differenceCategoryTable.
 */
#include "dng/dng_initialize.h"

#include "difference_category.h"

void dng_initialize() {
  twindle::differenceCategoryTable();
}
