#pragma once

// File names are bytes. Qt reads them as UTF-8 text, and a name that is not valid
// UTF-8 comes back with replacement characters that name no file at all: such a
// file could be neither listed nor opened. The codec installed here is UTF-8 that
// keeps those bytes: a byte that is not part of a valid sequence becomes a lone
// surrogate U+DC80..U+DCFF on the way in and the same byte on the way out (the
// "surrogate escape" of other languages' runtimes), so every name read from the
// system or the command line names its file again, and a DNG named after it keeps
// its bytes.

class QTextCodec;

// The codec; Qt owns it.
QTextCodec* fileNameCodec();

// Makes it Qt's locale codec when the locale's is UTF-8; call once in main(),
// after the application object has set the locale.
void installFileNameCodec();
