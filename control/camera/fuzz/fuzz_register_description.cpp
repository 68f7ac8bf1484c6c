// The camera's description file comes over the network from the camera: any
// bytes through the reading the program gives a description (the raw pass
// over what it holds, the stream reader, the register table's entries and
// the features the program needs). The first byte picks small bounds for
// most inputs, so that each bound is met and passed; the rest is the text.
#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "GenICamFile.h"
#include "RegisterDescription.h"

namespace {

genicam::DescriptionLimits LimitsFor(uint8_t pick) {
  genicam::DescriptionLimits limits;
  if (pick >= 0xF0) return limits;  // the program's own
  limits.depth = 1 + pick % 6;
  limits.elements = 1 + (pick >> 1) % 24;
  limits.attributes = 1 + (pick >> 2) % 24;
  limits.elementAttributes = 1 + (pick >> 3) % 6;
  limits.namespaces = pick % 3;
  limits.comments = (pick >> 4) % 4;
  limits.instructions = (pick >> 5) % 3;
  limits.run = 8 + (pick >> 2) % 48;
  return limits;
}

// A text the raw pass lets through holds no more than the limits for the
// reader either, up to the reader's first error: the two see one structure.
void ReaderStaysWithin(const QByteArray& text, const genicam::DescriptionLimits& limits) {
  QXmlStreamReader reader(text);
  reader.setNamespaceProcessing(false);
  uint64_t elements = 0, attributes = 0, namespaces = 0, comments = 0, instructions = 0, depth = 0;
  // What the reader takes as one piece is never longer than the run it came from.
  const auto piece = [&limits](qsizetype length) {
    if (uint64_t(length) > limits.run) __builtin_trap();
  };
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::Comment) piece(reader.text().size());
    if (token == QXmlStreamReader::ProcessingInstruction)
      piece(reader.processingInstructionTarget().size() + reader.processingInstructionData().size());
    if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::EndElement) {
      qsizetype tag = reader.qualifiedName().size();
      for (const QXmlStreamAttribute& a : reader.attributes()) tag += a.qualifiedName().size() + a.value().size();
      piece(tag);
    }
    switch (token) {
      case QXmlStreamReader::StartDocument:
        if (!reader.documentVersion().isEmpty()) ++instructions;
        break;
      case QXmlStreamReader::StartElement: {
        ++elements;
        ++depth;
        const QXmlStreamAttributes all = reader.attributes();
        attributes += uint64_t(all.size());
        if (uint64_t(all.size()) > limits.elementAttributes) __builtin_trap();
        for (const QXmlStreamAttribute& a : all)
          if (a.qualifiedName() == QLatin1String("xmlns") || a.qualifiedName().startsWith(QLatin1String("xmlns:")))
            ++namespaces;
        break;
      }
      case QXmlStreamReader::EndElement:
        --depth;
        break;
      case QXmlStreamReader::Comment:
        ++comments;
        break;
      case QXmlStreamReader::ProcessingInstruction:
        ++instructions;
        break;
      case QXmlStreamReader::DTD:
        __builtin_trap();  // refused by the raw pass
      default:
        break;
    }
    if (elements > limits.elements || attributes > limits.attributes || namespaces > limits.namespaces ||
        comments > limits.comments || instructions > limits.instructions || depth > limits.depth)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const genicam::DescriptionLimits limits = LimitsFor(data[0]);
  const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  if (genicam::DescriptionShapeWithin(reinterpret_cast<const uint8_t*>(text.constData()), size_t(text.size()), limits,
                                      nullptr))
    ReaderStaysWithin(text, limits);

  DescribedRegisters described;
  QString why;
  const bool usable = ReadDescription(text, &described, &why, nullptr, limits);
  if (usable != why.isEmpty()) __builtin_trap();
  if (!usable) return 0;
  // A description that reads as usable gives every feature the program needs.
  if (!MissingFeatures(described).isEmpty()) __builtin_trap();
  // Its own registers stay within their bound; the program adds its few.
  const qsizetype added = BootstrapRegisters().size() + FixedRegisters().size() + 16;
  if (described.entries.size() > kMaxDescriptionRegisters + added) __builtin_trap();
  for (const RegisterEntry& e : described.entries)
    if (e.kind > 3 || e.name.size() > kMaxDescriptionValueLength || e.addressText.size() > kMaxDescriptionValueLength)
      __builtin_trap();
  return 0;
}
