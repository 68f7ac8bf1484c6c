#pragma once
// The maker's catalogue codes of the parts the equipment files offer, by the
// text id the files give each choice. The rules and the send step compare the
// chosen codes with these; a test checks that the shipped files list every
// text id with the same code.
#include <QList>
#include <QString>

struct CatalogueEntry {
  const char* textId;
  const char* code;
};

const QList<CatalogueEntry>& CatalogueEntries();
// The code of a text id such as "ENA0202"; empty for an id the table lacks.
QString CatalogueCode(const char* textId);
