/*
 * Turns a language key into display text in three steps: the language table first, then a built-in
 * list of English texts, then the key itself. The table is asked again on every call, so nothing
 * found here is kept between calls. Placeholders such as %1 come back unfilled, and the caller
 * puts its values in with arg().
 */
#pragma once
// The main window's user-visible texts by language key, from the language
// table; the English text when the table has no entry (not loaded yet).
#include <QString>

#include "LanguageTable.h"

inline QString MainWindowText(const char* key) {
  const QString k = QString::fromLatin1(key);
  const QString fromTable = LanguageTable::instance().Text(k);
  // An answer that equals the key counts as no entry, just like an empty one; without the second
  // test the bare key would be returned and the English text below never reached.
  if (!fromTable.isEmpty() && fromTable != k) return fromTable;
  // Built once and shared by all calls. A text's placeholders must match what its callers pass:
  // MNW_MSG_DATA_FOLDER_NOT_WRITTEN gets the reason as %1 and the folder as %2.
  static const struct {
    const char* key;
    const char* text;
  } kTexts[] = {
      {"MNW_MSG_0001", "Microscope was not found."},
      {"MNW_MSG_0002", "Could not connect to microscope."},
      {"MNW_MSG_0003", "A error has occurred while connecting to microscope."},
      {"MNW_MSG_0004", "Password does not match."},
      {"MNW_MSG_0005", "Communication error has occurred."},
      {"MNW_MSG_0006", "Could not connect to microscope: \"%1\" is not taken as its address. Correct %2 in the settings."},
      {"MNW_MSG_0008", "Capturing..."},
      {"MNW_MSG_0009", "Captured."},
      {"MNW_MSG_0015",
       "Microscopes and cameras cannot be searched for with %1 bit mask network. Connect to a class C network."},
      {"MNW_MSG_0023", "The connected %1 is an old version. Update the FW to the latest version."},
      {"MNW_MSG_RECONNECT", "The microscope is not connected.\nConnect to the microscope again?"},
      {"MNW_MSG_SERVER_NOT_ANSWERING",
       "The microscope is held by its server, which does not answer (it is stopped). Continue or end that server, "
       "then connect again."},
      {"MNW_MSG_LINK_NOT_TAKEN",
       "The settings file asks for %1 (SETTING/PORT=%2), which needs %3=true in that file. The program tried %4 "
       "instead."},
      {"MNW_ITM_LINK_USB", "the USB link"},
      {"MNW_ITM_LINK_NETWORK", "the network link"},
      {"MNW_ITM_LINK_KA7U", "the simulated Ka7-U"},
      {"MNW_ITM_LINK_KA7E", "the simulated Ka7-E"},
      {"MNW_ITM_LINK_KA7A", "the simulated Ka7-A"},
      {"MNW_MSG_DATA_FOLDER_NOT_WRITTEN",
       "The data folder cannot be written (%1):\n%2\nSettings, the log and pictures of this run will not be kept."},
      {"MNW_MSG_DATA_FOLDER_NOT_READ",
       "The data folder cannot be read (%1):\n%2\nThis run starts with the default settings and leaves the settings "
       "file as it is."},
      {"MNW_MSG_DATA_FOLDER_NOT_READ_OR_WRITTEN",
       "The data folder cannot be read or written (%1):\n%2\nThis run starts with the default settings; settings, "
       "the log and pictures of this run will not be kept."},
      {"MNW_ITM_FOLDER_READ_ONLY", "it is read-only"},
      {"MNW_ITM_FOLDER_FULL", "the disk is full"},
      {"MNW_ITM_FOLDER_NO_ACCESS", "access is denied"},
      {"POP_MSG_POSITION_REFUSED", "The microscope refused to move to the chosen position."},
      {"POP_MSG_LINK_REFUSED", "The microscope refused the objective link (Link)."},
      {"MNW_ITM_0003", "Enter Password"},
      {"MNW_ITM_0004", "Select Microscope"},
      {"SET_ITM_0016", "IP(Mic.)"},
  };
  // Compares the whole key, case included, and the first match wins, so a second entry with the
  // same key would never be used.
  for (const auto& t : kTexts)
    if (qstrcmp(t.key, key) == 0) return QString::fromUtf8(t.text);
  // A key found in neither place is returned as its own text: MNW_MSG_0007, which has no entry
  // above, would show as "MNW_MSG_0007" if the language table lacks it too.
  return k;
}
