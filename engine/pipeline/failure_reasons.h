#pragma once

#include <QString>

#include <exception>
#include <memory>

class Sensa;
class Sensa_shared_file;

// Why a file could not be used or written, in the words the status texts, the
// log and the command line's report show: the system's reason, what the file
// turned out to be, or the raw library's or DNG writer's reason.

// Opens the file at `path` for reading, once for everything read of it; null
// when it cannot be read at all, and `problem` then says why: the system's reason
// ("No such file or directory", "Permission denied"), "broken symbolic link",
// "not a regular file" or "file is empty".
std::shared_ptr<Sensa_shared_file> openReadableFile(const QString& path, QString* problem);

// Why the raw library could not open `file`; `code` is the library's error code.
// "file is truncated" when its structure points past its end or it ends inside
// the header of a CR2 or CR3, "frame N is damaged" when a frame cannot be valid,
// "JPEG picture, not a raw file" for a JPEG, the text of an unsupported file for
// other bytes too short to be a raw file, else the library's own text.
QString openFailureReason(const Sensa_shared_file& file, int code, const Sensa& lib);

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
