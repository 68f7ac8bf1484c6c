#pragma once
// The program's own picture folders in the resources, searched in this order
// for a picture given by its bare name.
#include <QStringList>

const QStringList& ProgramImageFolders();
