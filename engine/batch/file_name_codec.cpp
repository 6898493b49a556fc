#include "batch/file_name_codec.h"

#include <QTextCodec>

namespace {

constexpr ushort kEscapeBase = 0xDC00;  // + the byte, for bytes 0x80..0xFF

bool isContinuation(uchar byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the sequence a lead byte starts, 0 for a byte that starts none.
int sequenceLength(uchar lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range, which rules out overlong forms, surrogates and code
// points past U+10FFFF.
bool secondByteFits(uchar lead, uchar second) {
  if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
  if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
  return isContinuation(second);
}

// How many bytes from `bytes` form a valid sequence so far: the full length when
// complete, fewer when the input ends inside it, 0 when it is invalid.
int validPrefix(const uchar* bytes, int available) {
  const int length = sequenceLength(bytes[0]);
  if (length == 0) return 0;
  for (int i = 1; i < length; ++i) {
    if (i >= available) return i;
    if (i == 1 ? !secondByteFits(bytes[0], bytes[1]) : !isContinuation(bytes[i])) return 0;
  }
  return length;
}

uint decode(const uchar* bytes, int length) {
  uint code = bytes[0] & (0x7F >> length);
  for (int i = 1; i < length; ++i) code = code << 6 | (bytes[i] & 0x3F);
  return code;
}

class FileNameCodec : public QTextCodec {
 public:
  QByteArray name() const override { return QByteArrayLiteral("UTF-8 with escaped bytes"); }
  int mibEnum() const override { return -106; }

 protected:
  // A sequence cut by the end of a chunk waits in the state for the next chunk.
  QString convertToUnicode(const char* in, int length, ConverterState* state) const override {
    QByteArray bytes;
    if (state && state->remainingChars > 0) {
      for (int i = 0; i < state->remainingChars; ++i) bytes.append(char(state->state_data[i]));
      state->remainingChars = 0;
    }
    bytes.append(in, length);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const int size = bytes.size();
    QString text;
    text.reserve(size);
    for (int i = 0; i < size;) {
      if (data[i] < 0x80) {
        text.append(QChar(ushort(data[i++])));
        continue;
      }
      const int valid = validPrefix(data + i, size - i);
      if (valid > 0 && valid == sequenceLength(data[i])) {
        const uint code = decode(data + i, valid);
        if (QChar::requiresSurrogates(code)) {
          text.append(QChar(QChar::highSurrogate(code)));
          text.append(QChar(QChar::lowSurrogate(code)));
        } else {
          text.append(QChar(ushort(code)));
        }
        i += valid;
      } else if (valid > 0 && state) {
        state->remainingChars = size - i;
        for (int k = 0; k < state->remainingChars; ++k) state->state_data[k] = data[i + k];
        break;
      } else {
        text.append(QChar(ushort(kEscapeBase + data[i++])));
      }
    }
    return text;
  }

  // A high surrogate at the end of a chunk waits in the state for its low half.
  QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override {
    QString text;
    if (state && state->remainingChars > 0) {
      text.append(QChar(ushort(state->state_data[0])));
      state->remainingChars = 0;
    }
    text.append(in, length);
    QByteArray bytes;
    bytes.reserve(text.size() * 3);
    for (int i = 0; i < text.size(); ++i) {
      const ushort unit = text.at(i).unicode();
      uint code = unit;
      if (QChar::isHighSurrogate(unit)) {
        if (i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
          code = QChar::surrogateToUcs4(unit, text.at(++i).unicode());
        } else if (i + 1 == text.size() && state) {
          state->remainingChars = 1;
          state->state_data[0] = unit;
          break;
        } else {
          code = QChar::ReplacementCharacter;
        }
      } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
        bytes.append(char(unit - kEscapeBase));
        continue;
      } else if (QChar::isLowSurrogate(unit)) {
        code = QChar::ReplacementCharacter;
      }
      if (code < 0x80) {
        bytes.append(char(code));
      } else if (code < 0x800) {
        bytes.append(char(0xC0 | code >> 6));
        bytes.append(char(0x80 | (code & 0x3F)));
      } else if (code < 0x10000) {
        bytes.append(char(0xE0 | code >> 12));
        bytes.append(char(0x80 | (code >> 6 & 0x3F)));
        bytes.append(char(0x80 | (code & 0x3F)));
      } else {
        bytes.append(char(0xF0 | code >> 18));
        bytes.append(char(0x80 | (code >> 12 & 0x3F)));
        bytes.append(char(0x80 | (code >> 6 & 0x3F)));
        bytes.append(char(0x80 | (code & 0x3F)));
      }
    }
    return bytes;
  }
};

}  // namespace

QTextCodec* fileNameCodec() {
  // Qt keeps every codec made for the life of the program and deletes it at exit.
  static QTextCodec* const codec = new FileNameCodec;
  return codec;
}

void installFileNameCodec() {
  const QTextCodec* locale = QTextCodec::codecForLocale();
  if (locale && locale->mibEnum() == 106) QTextCodec::setCodecForLocale(fileNameCodec());
}
