/*
 * Tracks element depth while streaming the text, building no tree.
 */
#include "XmlNesting.h"

#include <QXmlStreamReader>

bool XmlNestingWithin(const QByteArray& data, int limit) {
  QXmlStreamReader reader(data);
  int depth = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement:
        // With limit 2, the third nested start tag makes depth 3 and fails.
        if (++depth > limit) return false;
        break;
      case QXmlStreamReader::EndElement:
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}
