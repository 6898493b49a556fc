#pragma once
// One-time set-up of the DNG layer for the process: builds the constant tables
// the lossless-JPEG coder reads. Safe to call from any thread, any number of
// times; the writer calls it itself, so calling it at start-up only moves the
// work there.

void dng_initialize();
