#pragma once
// The shipped scenarios with the user's own observations added, written as
// the user scenario file (their names are their texts when no language holds
// them). For the tests and the pictures.
#include <QFile>
#include <QStringList>

#include "DataFolders.h"

inline bool WriteUserScenario(const QStringList& names) {
  QFile shipped(GetWizardModeXmlResource());
  if (!shipped.open(QIODevice::ReadOnly)) return false;
  QString xml = QString::fromUtf8(shipped.readAll());
  QString entries;
  for (int i = 0; i < names.size(); ++i)
    entries += QStringLiteral("<Name enum=\"%1\"><Key>User%1</Key><LangID>%2</LangID><ShowWindow>1</ShowWindow>"
                              "<FixedItem>0</FixedItem></Name>")
                   .arg(10 + i)
                   .arg(names[i]);
  const qsizetype at = xml.indexOf(QStringLiteral("<Title>"));
  if (at < 0) return false;
  xml.insert(at, entries);
  QFile user(GetWizardModeXmlPath());
  return user.open(QIODevice::WriteOnly) && user.write(xml.toUtf8()) > 0;
}
