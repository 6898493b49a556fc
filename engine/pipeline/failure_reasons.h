#pragma once

#include <QString>

#include <exception>

class Sensa;

// Why a file could not be used or written, in the words the status texts, the
// log and the command line's report show: the system's reason, what the file
// turned out to be, or the raw library's or DNG writer's reason.

// Why the file cannot be read at all: the system's reason ("No such file or
// directory", "Permission denied"), "broken symbolic link", "not a regular
// file" or "file is empty"; empty when it can be read.
QString fileAccessProblem(const QString& path);

// Why the raw library could not open the file at `path`; `code` is the library's
// error code. Why it cannot be read when it cannot, "file is truncated" when its
// structure points past its end or it ends inside the header of a CR2 or CR3,
// "frame N is damaged" when a frame cannot be valid, "JPEG picture, not a raw
// file" for a JPEG, the text of an unsupported file for other bytes too short to
// be a raw file, else the library's own text.
QString openFailureReason(const QString& path, int code, const Sensa& lib);

// For a file that opened: "file is truncated" when it ends before it tells how
// many raw frames it holds or before a frame starts, "frame N is damaged" when a frame's place, size or
// header cannot be valid; empty when neither is the case.
QString frameFaultReason(const Sensa& lib);

// Why a frame that opened could not be decoded, given the library's code (0 when
// it decoded but reported damaged data) and the 1-based frame number.
QString decodeFailureReason(int code, const Sensa& lib, int frame);

// Why a DNG could not be written: the system's reason ("No space left on device",
// "File name too long") when a system call failed, else the writer's own text.
QString writeFailureReason(const std::exception& failure);

// A report's text with its reason: "IMG_0001-2.dng: No space left on device";
// the text alone when there is no reason.
QString withReason(const QString& text, const QString& reason);
